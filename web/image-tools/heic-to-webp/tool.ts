import type { ToolDefinition } from "../../toolkit/contract";

const tool: ToolDefinition = {
  slug: "heic-to-webp",
  name: "HEIC to WEBP",
  categorySlug: "conversion",
  verb: "Convert",
  accept: ".heic,.heif",
  from: "HEIC",
  to: "WEBP",
  related: ["heic-to-jpg", "webp-to-jpg", "compress-image"],
  engine: "browser",
  load: () => import("./heic-to-webp").then((module) => module.default),
  run: {
    maxFiles: 50,
    quality: true,
  },
};

export default tool;
