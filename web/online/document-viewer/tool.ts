import type { ToolDefinition } from "../../toolkit/contract";
import { OFFICE_ACCEPT } from "../office-files";
import { loadServerEngine } from "../server-engine";

const tool: ToolDefinition = {
  slug: "document-viewer",
  name: "Document Viewer",
  categorySlug: "utilities",
  verb: "Open",
  accept: OFFICE_ACCEPT,
  related: ["doc-to-pdf", "ppt-to-pdf", "xls-to-pdf"],
  engine: "server",
  badge: { front: "pptx", action: "◎", actionColor: "#16223f" },
  load: () => loadServerEngine("document-viewer"),
};

export default tool;
