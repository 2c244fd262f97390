import type { ToolDefinition } from "../../toolkit/contract";
import { WORD_ACCEPT } from "../office-files";
import { loadServerEngine } from "../server-engine";

const tool: ToolDefinition = {
  slug: "doc-to-pdf",
  name: "DOC to PDF",
  categorySlug: "conversion",
  verb: "Convert",
  accept: WORD_ACCEPT,
  from: "DOC",
  to: "PDF",
  related: ["pdf-to-doc", "ppt-to-pdf", "xls-to-pdf"],
  engine: "server",
  badge: { front: "pdf", back: "docx" },
  load: () => loadServerEngine("doc-to-pdf"),
  run: {
    editor: () => import("../office-to-pdf").then((module) => module.default),
    maxFiles: 10,
    defaultOptions: { pdfa: false },
  },
};

export default tool;
