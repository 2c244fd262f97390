import { WORD_ACCEPT, WORD_EXTENSIONS } from "../office-files";
import { type ConversionFacts, WORD_SLIDES_ROUTE } from "../conversion-routes";
import { serverTool } from "../server-engine";

/** Where its files go on the conversion service. */
export const conversion: ConversionFacts = { routes: [{ ...WORD_SLIDES_ROUTE, exts: WORD_EXTENSIONS }], formats: "Word (DOC, DOCX, ODT, RTF or Pages)", pdfa: true };

const tool = serverTool(
  {
    slug: "doc-to-pdf",
    name: "DOC to PDF",
    categorySlug: "conversion",
    verb: "Convert",
    accept: WORD_ACCEPT,
    from: "DOC",
    to: "PDF",
    related: ["pdf-to-doc", "ppt-to-pdf", "xls-to-pdf"],
    badge: { front: "pdf", back: "docx" },
    run: {
      editor: () => import("../office-to-pdf").then((module) => module.default),
      maxFiles: 10,
      defaultOptions: { pdfa: false },
    },
  },
  conversion,
);

export default tool;
