import type { ToolDefinition } from "../../toolkit/contract";

const tool: ToolDefinition = {
  slug: "pdf-to-txt-ocr",
  name: "PDF to TXT (OCR)",
  categorySlug: "conversion",
  verb: "Convert",
  accept: ".pdf",
  from: "PDF",
  to: "TXT",
  related: ["extract-text-ocr", "pdf-to-doc", "pdf-reader"],
  engine: "server",
  partlyLocal: true,
  badge: { front: "txt", back: "pdf" },
  load: () => import("./pdf-to-txt-ocr").then((module) => module.default),
  run: {
    editor: () => import("./pdf-to-txt-ocr-editor").then((module) => module.default),
    maxFiles: 1,
    defaultOptions: { ocr: "auto" },
  },
};

export default tool;
