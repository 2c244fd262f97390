import type { ToolDefinition } from "../../toolkit/contract";
import { SHEET_ACCEPT } from "../office-files";
import { loadServerEngine } from "../server-engine";

const tool: ToolDefinition = {
  slug: "xls-to-pdf",
  name: "XLS to PDF",
  categorySlug: "conversion",
  verb: "Convert",
  accept: SHEET_ACCEPT,
  from: "XLS",
  to: "PDF",
  related: ["pdf-to-xls", "doc-to-pdf", "ppt-to-pdf"],
  engine: "server",
  badge: { front: "pdf", back: "xlsx" },
  load: () => loadServerEngine("xls-to-pdf"),
  run: {
    editor: () => import("../office-to-pdf").then((module) => module.default),
    maxFiles: 10,
    defaultOptions: { pdfa: false },
  },
};

export default tool;
