import { SLIDES_ACCEPT, SLIDES_EXTENSIONS } from "../office-files";
import { type ConversionFacts, WORD_SLIDES_ROUTE } from "../conversion-routes";
import { serverTool } from "../server-engine";

/** Where its files go on the conversion service. */
export const conversion: ConversionFacts = { routes: [{ ...WORD_SLIDES_ROUTE, exts: SLIDES_EXTENSIONS }], formats: "PowerPoint (PPT, PPTX or ODP)", pdfa: true };

const tool = serverTool(
  {
    slug: "ppt-to-pdf",
    name: "PPT to PDF",
    categorySlug: "conversion",
    verb: "Convert",
    accept: SLIDES_ACCEPT,
    from: "PPT",
    to: "PDF",
    related: ["pdf-to-ppt", "doc-to-pdf", "xls-to-pdf"],
    badge: { front: "pdf", back: "pptx" },
    run: {
      editor: () => import("../office-to-pdf").then((module) => module.default),
      maxFiles: 10,
      defaultOptions: { pdfa: false },
    },
  },
  conversion,
);

export default tool;
