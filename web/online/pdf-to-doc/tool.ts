import type { ToolDefinition } from "../../toolkit/contract";
import type { ConversionFacts } from "../conversion-routes";
import { loadServerEngine } from "../server-engine";

/** Where its files go on the conversion service. */
export const conversion: ConversionFacts = { routes: [{ path: "/convert", exts: [".pdf"], out: "docx", fields: { mode: "editable" } }], formats: "PDF" };

const tool: ToolDefinition = {
  slug: "pdf-to-doc",
  name: "PDF to DOC",
  categorySlug: "conversion",
  verb: "Convert",
  accept: ".pdf",
  from: "PDF",
  to: "DOC",
  related: ["pdf-to-txt-ocr", "extract-text-ocr", "doc-to-pdf"],
  engine: "server",
  badge: { front: "docx", back: "pdf" },
  load: () => loadServerEngine("pdf-to-doc", conversion),
};

export default tool;
