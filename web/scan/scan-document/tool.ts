import type { ToolDefinition } from "../../toolkit/contract";
import { PHOTO_DROP_TEXTS } from "../../toolkit/photo-drop";

const tool: ToolDefinition = {
  slug: "scan-document",
  name: "Scan Document",
  categorySlug: "smart-scan",
  verb: "Scan",
  accept: "image/*",
  related: ["merge-pdf", "extract-text-ocr", "sign-pdf"],
  engine: "browser",
  badge: { front: "pdf", action: "◉", actionColor: "#2563eb" },
  texts: PHOTO_DROP_TEXTS,
  load: () => import("./scan-document").then((module) => module.default),
  run: {
    editor: () => import("./scan-document-editor").then((module) => module.default),
    idleEditor: true,
    maxFiles: 30,
    quality: true,
    reset: () => import("../scan-pipeline").then((module) => module.prunePreviews([])),
  },
};

export default tool;
