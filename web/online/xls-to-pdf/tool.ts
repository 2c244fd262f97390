import type { ToolDefinition } from "../../toolkit/contract";
import { SHEET_ACCEPT } from "../office-files";
import { type ConversionFacts, SHEET_ROUTE } from "../conversion-routes";
import { loadServerEngine } from "../server-engine";

/** Where its files go on the conversion service. */
export const conversion: ConversionFacts = { routes: [SHEET_ROUTE], formats: "spreadsheet (XLS, XLSX, ODS, CSV or Numbers)", pdfa: true };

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
  load: () => loadServerEngine("xls-to-pdf", conversion),
  run: {
    editor: () => import("../office-to-pdf").then((module) => module.default),
    maxFiles: 10,
    defaultOptions: { pdfa: false },
  },
};

export default tool;
