// Scan Passport: passport pages cut flat, as one PDF at actual size or as JPG images.

import { runEach } from "../../toolkit/batch";
import { baseName, padIndex, suffixedName } from "../../toolkit/names";
import { loadPdfLib, savePdfBlob } from "../../documents/pdflib";
import type { RunContext, ToolEngine, ToolOutput } from "../../toolkit/contract";
import { blobBytes, cutPhoto, setScanMetadata } from "../scan-cut";
import { MM_TO_PT, PAPER_PT, paperOption, type ScanOptions } from "../scan-pipeline";

export const PASSPORT_MM = Object.freeze({ long: 125, short: 88 });
const MARGIN_MM = 30;
const TOP_MM = 25;

/** Where a w x h px image goes on a portrait page (points, from the page's top edge). */
export function passportPlacement(pageWidth: number, pageHeight: number, w: number, h: number) {
  const landscape = w >= h;
  const aspect = Math.max(w, h) / Math.min(w, h);
  let width: number;
  let height: number;
  if (Math.abs(aspect / (PASSPORT_MM.long / PASSPORT_MM.short) - 1) < 0.12) {
    width = (landscape ? PASSPORT_MM.long : PASSPORT_MM.short) * MM_TO_PT;
    height = (landscape ? PASSPORT_MM.short : PASSPORT_MM.long) * MM_TO_PT;
  } else {
    const margin = MARGIN_MM * MM_TO_PT;
    const scale = Math.min((pageWidth - margin) / w, (pageHeight - margin) / h);
    width = w * scale;
    height = h * scale;
  }
  const top = Math.max(TOP_MM * MM_TO_PT, (pageHeight - height) / 3);
  return { x: (pageWidth - width) / 2, top, width, height };
}

export function passportJpgName(name: string, index: number, count: number): string {
  if (count === 1) return `${baseName(name)}-passport.jpg`;
  return suffixedName(name, `passport-${padIndex(index + 1, count)}`, "jpg");
}

async function run(context: RunContext): Promise<ToolOutput[]> {
  const options = context.options as ScanOptions & { format?: unknown };
  const jpg = options.format === "jpg";
  const paper = paperOption(options.pageSize);
  const files = context.files;
  const pages = await runEach(files, context, (_file, i, report) => cutPhoto(context, i, { filter: "original" }, report));
  if (jpg) return pages.map((page, i) => ({ name: passportJpgName(files[0]!.name, i, pages.length), blob: page.blob }));
  const lib = await loadPdfLib();
  const doc = await lib.PDFDocument.create();
  setScanMetadata(doc, "Passport scan");
  const size = PAPER_PT[paper];
  for (const page of pages) {
    const image = await doc.embedJpg(await blobBytes(page.blob));
    const place = passportPlacement(size.width, size.height, page.width, page.height);
    doc.addPage([size.width, size.height]).drawImage(image, {
      x: place.x,
      y: size.height - place.top - place.height,
      width: place.width,
      height: place.height,
    });
  }
  const blob = await savePdfBlob(doc);
  return [{ name: `${baseName(files[0]?.name ?? "Scan")}-passport.pdf`, blob }];
}

const engine: ToolEngine = { run };
export default engine;
