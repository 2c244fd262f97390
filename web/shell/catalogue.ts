// The fixed list of the 34 tools and their five categories.

export interface ToolCategory {
  readonly slug: string;
  readonly name: string;
  readonly color: string;
}

export type EngineKind = "browser" | "server";

/** A catalogue row as written; `url` and `engine` are derived when TOOLS is built. */
interface ToolRow {
  readonly slug: string;
  readonly name: string;
  readonly categorySlug: string;
  readonly verb: string;
  readonly accept: string;
  readonly from?: string;
  readonly to?: string;
  readonly related: readonly [string, string, string];
}

export interface ToolDescriptor extends ToolRow {
  readonly url: string;
  readonly engine: EngineKind;
}

export const TOOL_CATEGORIES: readonly ToolCategory[] = [
  { slug: "smart-scan", name: "Smart Scan", color: "#2563eb" },
  { slug: "conversion", name: "Conversion", color: "#0e7490" },
  { slug: "pdf-tools", name: "PDF Tools", color: "#b91c1c" },
  { slug: "image-tools", name: "Image Tools", color: "#7c3aed" },
  { slug: "utilities", name: "Utilities", color: "#15803d" },
];

export const SERVER_TOOLS: ReadonlySet<string> = new Set([
  "doc-to-pdf",
  "ppt-to-pdf",
  "xls-to-pdf",
  "pdf-to-doc",
  "pdf-to-ppt",
  "pdf-to-xls",
  "document-viewer",
  "extract-text-ocr",
  "pdf-to-txt-ocr",
]);

/** Online tools that read what they can on this computer and send only the rest. */
export const PARTLY_LOCAL_TOOLS: ReadonlySet<string> = new Set(["pdf-to-txt-ocr"]);

export const WORD_EXTENSIONS: readonly string[] = [".doc", ".docx", ".docm", ".dotx", ".odt", ".rtf", ".pages"];
export const SLIDES_EXTENSIONS: readonly string[] = [".ppt", ".pptx", ".pptm", ".potx", ".pps", ".ppsx", ".odp"];
export const SHEET_EXTENSIONS: readonly string[] = [".xls", ".xlsx", ".xlsm", ".xlsb", ".ods", ".csv", ".numbers"];

export const WORD_ACCEPT = WORD_EXTENSIONS.join(",");
export const SLIDES_ACCEPT = SLIDES_EXTENSIONS.join(",");
export const SHEET_ACCEPT = SHEET_EXTENSIONS.join(",");
export const OFFICE_ACCEPT = [...WORD_EXTENSIONS, ...SLIDES_EXTENSIONS, ...SHEET_EXTENSIONS].join(",");

const TOOL_ROWS: readonly ToolRow[] = [
  { slug: "extract-text-ocr", name: "Extract Text (OCR)", categorySlug: "smart-scan", verb: "Extract", accept: "image/*", related: ["scan-document", "pdf-to-txt-ocr", "pdf-reader"] },
  { slug: "id-photo-maker", name: "ID Photo Maker", categorySlug: "smart-scan", verb: "Create", accept: ".jpg,.jpeg,.png,.webp,.heic,.heif", related: ["scan-passport", "scan-id-card", "crop-image"] },
  { slug: "scan-document", name: "Scan Document", categorySlug: "smart-scan", verb: "Scan", accept: "image/*", related: ["merge-pdf", "extract-text-ocr", "sign-pdf"] },
  { slug: "scan-id-card", name: "Scan ID Card", categorySlug: "smart-scan", verb: "Scan", accept: "image/*", related: ["scan-passport", "id-photo-maker", "scan-document"] },
  { slug: "scan-passport", name: "Scan Passport", categorySlug: "smart-scan", verb: "Scan", accept: "image/*", related: ["scan-id-card", "id-photo-maker", "pdf-reader"] },
  { slug: "scan-qr-code", name: "Scan QR Code", categorySlug: "smart-scan", verb: "Scan", accept: "image/*", related: ["scan-document", "document-viewer", "extract-text-ocr"] },
  { slug: "doc-to-pdf", name: "DOC to PDF", categorySlug: "conversion", verb: "Convert", accept: WORD_ACCEPT, from: "DOC", to: "PDF", related: ["pdf-to-doc", "ppt-to-pdf", "xls-to-pdf"] },
  { slug: "heic-to-jpg", name: "HEIC to JPG", categorySlug: "conversion", verb: "Convert", accept: ".heic,.heif", from: "HEIC", to: "JPG", related: ["heic-to-png", "heic-to-webp", "compress-image"] },
  { slug: "heic-to-png", name: "HEIC to PNG", categorySlug: "conversion", verb: "Convert", accept: ".heic,.heif", from: "HEIC", to: "PNG", related: ["heic-to-jpg", "heic-to-webp", "webp-to-png"] },
  { slug: "heic-to-webp", name: "HEIC to WEBP", categorySlug: "conversion", verb: "Convert", accept: ".heic,.heif", from: "HEIC", to: "WEBP", related: ["heic-to-jpg", "webp-to-jpg", "compress-image"] },
  { slug: "image-to-pdf", name: "Image to PDF", categorySlug: "conversion", verb: "Convert", accept: ".jpg,.jpeg,.png,.webp,.heic,.heif", from: "Image", to: "PDF", related: ["merge-pdf", "scan-document", "split-pdf"] },
  { slug: "pdf-to-doc", name: "PDF to DOC", categorySlug: "conversion", verb: "Convert", accept: ".pdf", from: "PDF", to: "DOC", related: ["pdf-to-txt-ocr", "extract-text-ocr", "doc-to-pdf"] },
  { slug: "pdf-to-jpg", name: "PDF to JPG", categorySlug: "conversion", verb: "Convert", accept: ".pdf", from: "PDF", to: "JPG", related: ["pdf-to-png", "split-pdf", "compress-image"] },
  { slug: "pdf-to-png", name: "PDF to PNG", categorySlug: "conversion", verb: "Convert", accept: ".pdf", from: "PDF", to: "PNG", related: ["pdf-to-jpg", "webp-to-png", "split-pdf"] },
  { slug: "pdf-to-ppt", name: "PDF to PPT", categorySlug: "conversion", verb: "Convert", accept: ".pdf", from: "PDF", to: "PPT", related: ["ppt-to-pdf", "pdf-to-doc", "pdf-to-jpg"] },
  { slug: "pdf-to-txt-ocr", name: "PDF to TXT (OCR)", categorySlug: "conversion", verb: "Convert", accept: ".pdf", from: "PDF", to: "TXT", related: ["extract-text-ocr", "pdf-to-doc", "pdf-reader"] },
  { slug: "pdf-to-xls", name: "PDF to XLS", categorySlug: "conversion", verb: "Convert", accept: ".pdf", from: "PDF", to: "XLS", related: ["xls-to-pdf", "pdf-to-doc", "extract-text-ocr"] },
  { slug: "ppt-to-pdf", name: "PPT to PDF", categorySlug: "conversion", verb: "Convert", accept: SLIDES_ACCEPT, from: "PPT", to: "PDF", related: ["pdf-to-ppt", "doc-to-pdf", "xls-to-pdf"] },
  { slug: "webp-to-jpg", name: "WEBP to JPG", categorySlug: "conversion", verb: "Convert", accept: ".webp", from: "WEBP", to: "JPG", related: ["webp-to-png", "heic-to-jpg", "compress-image"] },
  { slug: "webp-to-png", name: "WEBP to PNG", categorySlug: "conversion", verb: "Convert", accept: ".webp", from: "WEBP", to: "PNG", related: ["webp-to-jpg", "heic-to-png", "crop-image"] },
  { slug: "xls-to-pdf", name: "XLS to PDF", categorySlug: "conversion", verb: "Convert", accept: SHEET_ACCEPT, from: "XLS", to: "PDF", related: ["pdf-to-xls", "doc-to-pdf", "ppt-to-pdf"] },
  { slug: "merge-pdf", name: "Merge PDF", categorySlug: "pdf-tools", verb: "Merge", accept: ".pdf", related: ["split-pdf", "remove-pdf-pages", "image-to-pdf"] },
  { slug: "sign-pdf", name: "Sign PDF", categorySlug: "pdf-tools", verb: "Sign", accept: ".pdf", related: ["pdf-reader", "merge-pdf", "scan-document"] },
  { slug: "split-pdf", name: "Split PDF", categorySlug: "pdf-tools", verb: "Split", accept: ".pdf", related: ["merge-pdf", "remove-pdf-pages", "pdf-reader"] },
  { slug: "remove-pdf-pages", name: "Remove PDF Pages", categorySlug: "pdf-tools", verb: "Remove pages", accept: ".pdf", related: ["split-pdf", "merge-pdf", "pdf-reader"] },
  { slug: "pdf-reader", name: "PDF Reader", categorySlug: "pdf-tools", verb: "Open", accept: ".pdf", related: ["sign-pdf", "merge-pdf", "document-viewer"] },
  { slug: "crop-image", name: "Crop Image", categorySlug: "image-tools", verb: "Crop", accept: ".jpg,.jpeg,.png,.webp", related: ["resize-image", "id-photo-maker", "compress-image"] },
  { slug: "compress-image", name: "Image Compress", categorySlug: "image-tools", verb: "Compress", accept: ".jpg,.jpeg,.png,.webp,.heic,.heif", related: ["heic-to-jpg", "resize-image", "webp-to-jpg"] },
  { slug: "resize-image", name: "Resize Image", categorySlug: "image-tools", verb: "Resize", accept: ".jpg,.jpeg,.png,.webp", related: ["crop-image", "id-photo-maker", "compress-image"] },
  { slug: "split-image", name: "Split Image", categorySlug: "image-tools", verb: "Split", accept: ".jpg,.jpeg,.png,.webp", related: ["crop-image", "split-pdf", "image-to-pdf"] },
  { slug: "ascii-converter", name: "ASCII Converter", categorySlug: "utilities", verb: "Convert", accept: ".jpg,.jpeg,.png,.webp", from: "Image", to: "TXT", related: ["base64-encoder-decoder", "extract-text-ocr", "document-viewer"] },
  { slug: "base64-encoder-decoder", name: "Base64 Encoder/Decoder", categorySlug: "utilities", verb: "Convert", accept: "", related: ["ascii-converter", "heic-to-jpg", "document-viewer"] },
  { slug: "document-viewer", name: "Document Viewer", categorySlug: "utilities", verb: "Open", accept: OFFICE_ACCEPT, related: ["doc-to-pdf", "ppt-to-pdf", "xls-to-pdf"] },
  { slug: "print-pdf", name: "Print PDF", categorySlug: "utilities", verb: "Print", accept: ".pdf", related: ["pdf-reader", "split-pdf", "scan-document"] },
];

export function toolUrl(categorySlug: string, slug: string): string {
  return "/" + categorySlug + "/" + slug + "/";
}

export const TOOLS: readonly ToolDescriptor[] = Object.freeze(
  TOOL_ROWS.map(
    (row): ToolDescriptor =>
      Object.freeze({
        ...row,
        url: toolUrl(row.categorySlug, row.slug),
        engine: SERVER_TOOLS.has(row.slug) ? "server" : "browser",
      }),
  ),
);

const TOOLS_BY_SLUG: ReadonlyMap<string, ToolDescriptor> = new Map(TOOLS.map((t) => [t.slug, t]));
const CATEGORIES_BY_SLUG: ReadonlyMap<string, ToolCategory> = new Map(TOOL_CATEGORIES.map((c) => [c.slug, c]));

/** The descriptor with exactly this slug, or undefined (stale routes, old Recent runs). */
export function findTool(slug: string): ToolDescriptor | undefined {
  return TOOLS_BY_SLUG.get(slug);
}

export function findCategory(slug: string): ToolCategory | undefined {
  return CATEGORIES_BY_SLUG.get(slug);
}
