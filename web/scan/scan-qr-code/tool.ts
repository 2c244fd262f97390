import type { ToolDefinition } from "../../toolkit/contract";
import { PHOTO_DROP_TEXTS } from "../../toolkit/photo-drop";

const tool: ToolDefinition = {
  slug: "scan-qr-code",
  name: "Scan QR Code",
  categorySlug: "smart-scan",
  verb: "Scan",
  accept: "image/*",
  related: ["scan-document", "document-viewer", "extract-text-ocr"],
  engine: "browser",
  badge: { front: "qr" },
  texts: { ...PHOTO_DROP_TEXTS, dropTitle: "Drop a photo of the QR code" },
  load: () => import("./scan-qr-code").then((module) => module.default),
  run: {
    editor: () => import("./scan-qr-code-editor").then((module) => module.default),
    idleEditor: true,
    maxFiles: 10,
  },
};

export default tool;
