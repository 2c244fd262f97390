import type { ToolDefinition } from "../../toolkit/contract";

const tool: ToolDefinition = {
  slug: "base64-encoder-decoder",
  name: "Base64 Encoder/Decoder",
  categorySlug: "utilities",
  verb: "Convert",
  accept: "",
  related: ["ascii-converter", "heic-to-jpg", "document-viewer"],
  engine: "browser",
  badge: { front: "b64" },
  load: () => import("./base64-encoder-decoder").then((module) => module.default),
  run: {
    editor: () => import("./base64-encoder-decoder-editor").then((module) => module.default),
    maxFiles: 1,
    input: "files-or-text",
    defaultOptions: { mode: "encode", format: "plain", urlSafe: false, wrap: false, decodeAs: "auto" },
  },
};

export default tool;
