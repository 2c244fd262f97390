import type { ConversionFacts } from "../conversion-routes";
import { serverTool } from "../server-engine";

/** Where its files go on the conversion service. */
export const conversion: ConversionFacts = { routes: [{ path: "/convert/pdf-to-ppt", exts: [".pdf"], out: "pptx" }], formats: "PDF" };

const tool = serverTool(
  {
    slug: "pdf-to-ppt",
    name: "PDF to PPT",
    categorySlug: "conversion",
    verb: "Convert",
    accept: ".pdf",
    from: "PDF",
    to: "PPT",
    related: ["ppt-to-pdf", "pdf-to-doc", "pdf-to-jpg"],
    badge: { front: "pptx", back: "pdf" },
  },
  conversion,
);

export default tool;
