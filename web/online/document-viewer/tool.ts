import type { ToolDefinition } from "../../toolkit/contract";
import { OFFICE_ACCEPT } from "../office-files";
import { type ConversionFacts, WORD_SLIDES_ROUTE, SHEET_ROUTE } from "../conversion-routes";
import { loadServerEngine } from "../server-engine";

/** Where its files go on the conversion service. */
export const conversion: ConversionFacts = { routes: [WORD_SLIDES_ROUTE, SHEET_ROUTE], formats: "Word, PowerPoint, Excel, OpenDocument or iWork" };

const tool: ToolDefinition = {
  slug: "document-viewer",
  name: "Document Viewer",
  categorySlug: "utilities",
  verb: "Open",
  accept: OFFICE_ACCEPT,
  related: ["doc-to-pdf", "ppt-to-pdf", "xls-to-pdf"],
  engine: "server",
  badge: { front: "pptx", action: "◎", actionColor: "#16223f" },
  texts: {
    dropNoun: "a document, deck or spreadsheet",
    serverNote: "Rendered for viewing. Your file was deleted from our server when rendering finished.",
  },
  preview: true,
  load: () => loadServerEngine("document-viewer", conversion),
};

export default tool;
