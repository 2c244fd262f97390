import type { ToolDefinition } from "../../toolkit/contract";
import { PHOTO_DROP_TEXTS } from "../../toolkit/photo-drop";

const tool: ToolDefinition = {
  slug: "extract-text-ocr",
  name: "Extract Text (OCR)",
  categorySlug: "smart-scan",
  verb: "Extract",
  accept: "image/*",
  related: ["scan-document", "pdf-to-txt-ocr", "pdf-reader"],
  engine: "server",
  badge: { front: "txt", back: "jpg" },
  texts: PHOTO_DROP_TEXTS,
  load: () => import("./extract-text-ocr").then((module) => module.default),
  run: {
    editor: () => import("./extract-text-ocr-editor").then((module) => module.default),
    idleEditor: true,
    maxFiles: 10,
  },
};

export default tool;
