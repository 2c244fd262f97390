import type { ToolDefinition } from "../../toolkit/contract";
import { loadServerEngine } from "../server-engine";

const tool: ToolDefinition = {
  slug: "pdf-to-ppt",
  name: "PDF to PPT",
  categorySlug: "conversion",
  verb: "Convert",
  accept: ".pdf",
  from: "PDF",
  to: "PPT",
  related: ["ppt-to-pdf", "pdf-to-doc", "pdf-to-jpg"],
  engine: "server",
  badge: { front: "pptx", back: "pdf" },
  load: () => loadServerEngine("pdf-to-ppt"),
};

export default tool;
