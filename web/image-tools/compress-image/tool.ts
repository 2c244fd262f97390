import type { ToolDefinition } from "../../toolkit/contract";

const tool: ToolDefinition = {
  slug: "compress-image",
  name: "Image Compress",
  categorySlug: "image-tools",
  verb: "Compress",
  accept: ".jpg,.jpeg,.png,.webp,.heic,.heif",
  related: ["heic-to-jpg", "resize-image", "webp-to-jpg"],
  engine: "browser",
  badge: { front: "jpg", action: "↓", actionColor: "#7c3aed" },
  load: () => import("./compress-image").then((module) => module.default),
  run: {
    editor: () => import("./compress-image-editor").then((module) => module.default),
    maxFiles: 50,
    defaultOptions: { mode: "level", level: 1, targetKB: 500, format: "keep" },
  },
};

export default tool;
