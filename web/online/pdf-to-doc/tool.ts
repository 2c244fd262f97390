import type { ConversionFacts } from "../conversion-routes";
import { serverTool } from "../server-engine";

/** Where its files go on the conversion service. */
export const conversion: ConversionFacts = { routes: [{ path: "/convert", exts: [".pdf"], out: "docx", fields: { mode: "editable" } }], formats: "PDF" };

const tool = serverTool(
  {
    slug: "pdf-to-doc",
    name: "PDF to DOC",
    categorySlug: "conversion",
    verb: "Convert",
    accept: ".pdf",
    from: "PDF",
    to: "DOC",
    related: ["pdf-to-txt-ocr", "extract-text-ocr", "doc-to-pdf"],
    badge: { front: "docx", back: "pdf" },
  },
  conversion,
);

export default tool;
