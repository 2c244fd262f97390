// Scan ID Card: front and back cut flat (to the ID-1 size unless asked not to) and laid out on
// one sheet or on two card-sized pages.

import type { PDFImage } from "@cantoo/pdf-lib";
import { runEach } from "../../toolkit/batch";
import { baseName } from "../../toolkit/names";
import { loadPdfLib, savePdfBlob } from "../../documents/pdflib";
import type { RunContext, ToolEngine, ToolOutput } from "../../toolkit/contract";
import { blobBytes, cutPhoto, setScanMetadata } from "../scan-cut";
import {
  effectiveQuad,
  fileKeys,
  getScanPreview,
  MM_TO_PT,
  pageOptions,
  PAPER_PT,
  paperOption,
  quadSize,
  rotateQuad,
  type ScanOptions,
} from "../scan-pipeline";

export const CARD_MM = Object.freeze({ long: 85.6, short: 53.98 });
export const ID_CARD_DPI: Readonly<Record<0 | 1 | 2, number>> = Object.freeze({ 0: 600, 1: 300, 2: 200 });
const GAP_MM = 15;
const TOP_MM = 25;

/** The front first: the second photo when asked to swap and there are two. */
export function cardSides(count: number, swap: unknown): number[] {
  if (count >= 2) return swap === true ? [1, 0] : [0, 1];
  return count === 1 ? [0] : [];
}

/** A straightened card: its millimetres (portrait when taller) and its exact pixels. */
export function cardCut(quadWidth: number, quadHeight: number, dpi: number) {
  const portrait = quadHeight > quadWidth;
  const mm = portrait ? { width: CARD_MM.short, height: CARD_MM.long } : { width: CARD_MM.long, height: CARD_MM.short };
  return { mm, px: { width: Math.round((mm.width / 25.4) * dpi), height: Math.round((mm.height / 25.4) * dpi) } };
}

/** Tops of the sides on a sheet, in points from the top of the page. */
export function sheetTops(pageHeight: number, heights: readonly number[]): number[] {
  const gap = GAP_MM * MM_TO_PT;
  const stack = heights.reduce((a, b) => a + b, 0) + gap * Math.max(0, heights.length - 1);
  let top = Math.max(TOP_MM * MM_TO_PT, (pageHeight - stack) / 3);
  return heights.map((h) => {
    const at = top;
    top += h + gap;
    return at;
  });
}

async function run(context: RunContext): Promise<ToolOutput[]> {
  const options = context.options as ScanOptions & { swap?: unknown; layout?: unknown; standardShape?: unknown };
  const order = cardSides(context.files.length, options.swap);
  const layout = options.layout === "cards" ? "cards" : "sheet";
  const paper = paperOption(options.pageSize);
  const straighten = options.standardShape !== false;
  const dpi = ID_CARD_DPI[context.quality] ?? 300;
  const keys = fileKeys(context.files);
  const files = order.map((i) => context.files[i]!);
  const sides = await runEach(files, context, async (file, k, report) => {
    const index = order[k]!;
    if (!straighten) {
      const page = await cutPhoto(context, index, { filter: "original" }, report);
      const scale = (CARD_MM.long * MM_TO_PT) / Math.max(page.width, page.height);
      return { page, width: page.width * scale, height: page.height * scale };
    }
    const preview = await getScanPreview(file);
    const entry = pageOptions(options, keys[index]!);
    const q = rotateQuad(await effectiveQuad(file, entry), entry.rot ?? 0);
    const s = quadSize(q, preview.width, preview.height);
    const cut = cardCut(s.width, s.height, dpi);
    const page = await cutPhoto(context, index, { filter: "original", size: cut.px }, report);
    return { page, width: cut.mm.width * MM_TO_PT, height: cut.mm.height * MM_TO_PT };
  });
  const lib = await loadPdfLib();
  const doc = await lib.PDFDocument.create();
  setScanMetadata(doc, sides.length === 2 ? "ID card, front and back" : "ID card");
  const images: PDFImage[] = [];
  for (const side of sides) images.push(await doc.embedJpg(await blobBytes(side.page.blob)));
  if (layout === "cards") {
    sides.forEach((side, i) => {
      doc.addPage([side.width, side.height]).drawImage(images[i]!, { x: 0, y: 0, width: side.width, height: side.height });
    });
  } else {
    const size = PAPER_PT[paper];
    const sheet = doc.addPage([size.width, size.height]);
    const tops = sheetTops(size.height, sides.map((s) => s.height));
    sides.forEach((side, i) => {
      sheet.drawImage(images[i]!, {
        x: (size.width - side.width) / 2,
        y: size.height - tops[i]! - side.height,
        width: side.width,
        height: side.height,
      });
    });
  }
  const blob = await savePdfBlob(doc);
  const name = sides.length === 2 ? "ID card front and back.pdf" : `${baseName(files[0]?.name ?? "Scan")}-id-card.pdf`;
  return [{ name, blob }];
}

const engine: ToolEngine = { run };
export default engine;
