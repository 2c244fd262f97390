import type { ToolDefinition } from "../../toolkit/contract";
import { loadServerEngine } from "../server-engine";

const tool: ToolDefinition = {
  slug: "pdf-to-xls",
  name: "PDF to XLS",
  categorySlug: "conversion",
  verb: "Convert",
  accept: ".pdf",
  from: "PDF",
  to: "XLS",
  related: ["xls-to-pdf", "pdf-to-doc", "extract-text-ocr"],
  engine: "server",
  badge: { front: "xlsx", back: "pdf" },
  load: () => loadServerEngine("pdf-to-xls"),
};

export default tool;
