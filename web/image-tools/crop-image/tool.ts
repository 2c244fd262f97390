import type { ToolDefinition } from "../../toolkit/contract";

const tool: ToolDefinition = {
  slug: "crop-image",
  name: "Crop Image",
  categorySlug: "image-tools",
  verb: "Crop",
  accept: ".jpg,.jpeg,.png,.webp",
  related: ["resize-image", "id-photo-maker", "compress-image"],
  engine: "browser",
  badge: { front: "jpg", action: "⌗", actionColor: "#7c3aed" },
  load: () => import("./crop-image").then((module) => module.default),
  run: {
    editor: () => import("./crop-image-editor").then((module) => module.default),
    maxFiles: 1,
    defaultOptions: { aspect: "free", rect: null, key: null },
  },
};

export default tool;
