import type { ToolDefinition } from "../../toolkit/contract";
import { WORD_ACCEPT, WORD_EXTENSIONS } from "../office-files";
import { type ConversionFacts, WORD_SLIDES_ROUTE } from "../conversion-routes";
import { loadServerEngine } from "../server-engine";

/** Where its files go on the conversion service. */
export const conversion: ConversionFacts = { routes: [{ ...WORD_SLIDES_ROUTE, exts: WORD_EXTENSIONS }], formats: "Word (DOC, DOCX, ODT, RTF or Pages)", pdfa: true };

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
  load: () => loadServerEngine("doc-to-pdf", conversion),
  run: {
    editor: () => import("../office-to-pdf").then((module) => module.default),
    maxFiles: 10,
    defaultOptions: { pdfa: false },
  },
};

export default tool;
