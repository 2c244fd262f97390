import type { ConversionFacts } from "../conversion-routes";
import { serverTool } from "../server-engine";

/** Where its files go on the conversion service. */
export const conversion: ConversionFacts = { routes: [{ path: "/convert/pdf-to-xls", exts: [".pdf"], out: "xlsx" }], formats: "PDF" };

const tool = serverTool(
  {
    slug: "pdf-to-xls",
    name: "PDF to XLS",
    categorySlug: "conversion",
    verb: "Convert",
    accept: ".pdf",
    from: "PDF",
    to: "XLS",
    related: ["xls-to-pdf", "pdf-to-doc", "extract-text-ocr"],
    badge: { front: "xlsx", back: "pdf" },
  },
  conversion,
);

export default tool;
