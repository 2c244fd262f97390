import { OFFICE_ACCEPT } from "../office-files";
import { type ConversionFacts, WORD_SLIDES_ROUTE, SHEET_ROUTE } from "../conversion-routes";
import { serverTool } from "../server-engine";

/** Where its files go on the conversion service. */
export const conversion: ConversionFacts = { routes: [WORD_SLIDES_ROUTE, SHEET_ROUTE], formats: "Word, PowerPoint, Excel, OpenDocument or iWork" };

const tool = serverTool(
  {
    slug: "document-viewer",
    name: "Document Viewer",
    categorySlug: "utilities",
    verb: "Open",
    accept: OFFICE_ACCEPT,
    related: ["doc-to-pdf", "ppt-to-pdf", "xls-to-pdf"],
    badge: { front: "pptx", action: "◎", actionColor: "#16223f" },
    texts: {
      dropNoun: "a document, deck or spreadsheet",
      serverNote: "Rendered for viewing. Your file was deleted from our server when rendering finished.",
    },
    preview: true,
  },
  conversion,
);

export default tool;
