import type { ToolDefinition } from "../../toolkit/contract";

const tool: ToolDefinition = {
  slug: "ascii-converter",
  name: "ASCII Converter",
  categorySlug: "utilities",
  verb: "Convert",
  accept: ".jpg,.jpeg,.png,.webp",
  from: "Image",
  to: "TXT",
  related: ["base64-encoder-decoder", "extract-text-ocr", "document-viewer"],
  engine: "browser",
  badge: { front: "ascii", back: "jpg" },
  load: () => import("./ascii-converter").then((module) => module.default),
  run: {
    editor: () => import("./ascii-converter-editor").then((module) => module.default),
    maxFiles: 1,
    defaultOptions: { width: 100, charset: "standard", invert: false },
  },
};

export default tool;
