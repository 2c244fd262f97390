import type { ToolDefinition } from "../../toolkit/contract";
import { loadServerEngine } from "../server-engine";

const tool: ToolDefinition = {
  slug: "pdf-to-doc",
  name: "PDF to DOC",
  categorySlug: "conversion",
  verb: "Convert",
  accept: ".pdf",
  from: "PDF",
  to: "DOC",
  related: ["pdf-to-txt-ocr", "extract-text-ocr", "doc-to-pdf"],
  engine: "server",
  badge: { front: "docx", back: "pdf" },
  load: () => loadServerEngine("pdf-to-doc"),
};

export default tool;
