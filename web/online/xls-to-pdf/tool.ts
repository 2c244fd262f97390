import { SHEET_ACCEPT } from "../office-files";
import { type ConversionFacts, SHEET_ROUTE } from "../conversion-routes";
import { serverTool } from "../server-engine";

/** Where its files go on the conversion service. */
export const conversion: ConversionFacts = { routes: [SHEET_ROUTE], formats: "spreadsheet (XLS, XLSX, ODS, CSV or Numbers)", pdfa: true };

const tool = serverTool(
  {
    slug: "xls-to-pdf",
    name: "XLS to PDF",
    categorySlug: "conversion",
    verb: "Convert",
    accept: SHEET_ACCEPT,
    from: "XLS",
    to: "PDF",
    related: ["pdf-to-xls", "doc-to-pdf", "ppt-to-pdf"],
    badge: { front: "pdf", back: "xlsx" },
    run: {
      editor: () => import("../office-to-pdf").then((module) => module.default),
      maxFiles: 10,
      defaultOptions: { pdfa: false },
    },
  },
  conversion,
);

export default tool;
