import type { ToolDefinition } from "../../toolkit/contract";

const tool: ToolDefinition = {
  slug: "heic-to-png",
  name: "HEIC to PNG",
  categorySlug: "conversion",
  verb: "Convert",
  accept: ".heic,.heif",
  from: "HEIC",
  to: "PNG",
  related: ["heic-to-jpg", "heic-to-webp", "webp-to-png"],
  engine: "browser",
  load: () => import("./heic-to-png").then((module) => module.default),
  run: {
    maxFiles: 50,
  },
};

export default tool;
