import type { ToolDefinition } from "../../toolkit/contract";

const tool: ToolDefinition = {
  slug: "resize-image",
  name: "Resize Image",
  categorySlug: "image-tools",
  verb: "Resize",
  accept: ".jpg,.jpeg,.png,.webp",
  related: ["crop-image", "id-photo-maker", "compress-image"],
  engine: "browser",
  badge: { front: "png", action: "⤢", actionColor: "#7c3aed" },
  load: () => import("./resize-image").then((module) => module.default),
  run: {
    editor: () => import("./resize-image-editor").then((module) => module.default),
    maxFiles: 50,
    defaultOptions: { unit: "px", width: 1200, height: 900, lock: true, anchor: "width", percent: 50 },
  },
};

export default tool;
