import type { ToolDefinition } from "../../toolkit/contract";

const tool: ToolDefinition = {
  slug: "webp-to-png",
  name: "WEBP to PNG",
  categorySlug: "conversion",
  verb: "Convert",
  accept: ".webp",
  from: "WEBP",
  to: "PNG",
  related: ["webp-to-jpg", "heic-to-png", "crop-image"],
  engine: "browser",
  load: () => import("./webp-to-png").then((module) => module.default),
  run: {
    maxFiles: 50,
  },
};

export default tool;
