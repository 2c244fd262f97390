import type { ToolDefinition } from "../../toolkit/contract";
import { PHOTO_DROP_TEXTS } from "../../toolkit/photo-drop";

const tool: ToolDefinition = {
  slug: "id-photo-maker",
  name: "ID Photo Maker",
  categorySlug: "smart-scan",
  verb: "Create",
  accept: ".jpg,.jpeg,.png,.webp,.heic,.heif",
  related: ["scan-passport", "scan-id-card", "crop-image"],
  engine: "browser",
  badge: { front: "id", action: "☺", actionColor: "#2563eb" },
  texts: { ...PHOTO_DROP_TEXTS, dropTitle: "Drop your photo here" },
  load: () => import("./id-photo-maker").then((module) => module.default),
  run: {
    editor: () => import("./id-photo-maker-editor").then((module) => module.default),
    idleEditor: true,
    maxFiles: 1,
    defaultOptions: { spec: "us-2x2", background: "default", zoom: 1, dx: 0, dy: 0, sheet: "none" },
  },
};

export default tool;
