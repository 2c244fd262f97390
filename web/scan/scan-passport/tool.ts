import type { ToolDefinition } from "../../toolkit/contract";
import { PHOTO_DROP_TEXTS } from "../../toolkit/photo-drop";

const tool: ToolDefinition = {
  slug: "scan-passport",
  name: "Scan Passport",
  categorySlug: "smart-scan",
  verb: "Scan",
  accept: "image/*",
  related: ["scan-id-card", "id-photo-maker", "pdf-reader"],
  engine: "browser",
  badge: { front: "id", action: "◉", actionColor: "#2563eb" },
  texts: PHOTO_DROP_TEXTS,
  load: () => import("./scan-passport").then((module) => module.default),
  run: {
    editor: () => import("./scan-passport-editor").then((module) => module.default),
    idleEditor: true,
    maxFiles: 10,
    quality: true,
    reset: () => import("../scan-pipeline").then((module) => module.prunePreviews([])),
  },
};

export default tool;
