import type { ToolDefinition } from "../../toolkit/contract";

const tool: ToolDefinition = {
  slug: "webp-to-jpg",
  name: "WEBP to JPG",
  categorySlug: "conversion",
  verb: "Convert",
  accept: ".webp",
  from: "WEBP",
  to: "JPG",
  related: ["webp-to-png", "heic-to-jpg", "compress-image"],
  engine: "browser",
  load: () => import("./webp-to-jpg").then((module) => module.default),
  run: {
    maxFiles: 50,
    quality: true,
  },
};

export default tool;
