import type { ToolDefinition } from "../../toolkit/contract";

const tool: ToolDefinition = {
  slug: "heic-to-jpg",
  name: "HEIC to JPG",
  categorySlug: "conversion",
  verb: "Convert",
  accept: ".heic,.heif",
  from: "HEIC",
  to: "JPG",
  related: ["heic-to-png", "heic-to-webp", "compress-image"],
  engine: "browser",
  load: () => import("./heic-to-jpg").then((module) => module.default),
  run: {
    maxFiles: 50,
    quality: true,
  },
};

export default tool;
