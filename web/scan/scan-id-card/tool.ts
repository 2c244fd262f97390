import type { ToolDefinition } from "../../toolkit/contract";
import { PHOTO_DROP_TEXTS } from "../../toolkit/photo-drop";

const tool: ToolDefinition = {
  slug: "scan-id-card",
  name: "Scan ID Card",
  categorySlug: "smart-scan",
  verb: "Scan",
  accept: "image/*",
  related: ["scan-passport", "id-photo-maker", "scan-document"],
  engine: "browser",
  badge: { front: "id", action: "◉", actionColor: "#2563eb" },
  texts: PHOTO_DROP_TEXTS,
  load: () => import("./scan-id-card").then((module) => module.default),
  run: {
    editor: () => import("./scan-id-card-editor").then((module) => module.default),
    idleEditor: true,
    maxFiles: 2,
    quality: true,
    reset: () => import("../scan-pipeline").then((module) => module.prunePreviews([])),
  },
};

export default tool;
