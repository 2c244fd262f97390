// The ID-photo maker's files: the JPEG within the format's size limit with its resolution, the
// 4 x 6 in print sheet, the A4 PDF sheet, and their names.

import { canvasToBlob, createCanvas, releaseCanvas, type Surface } from "../../toolkit/canvas";
import { tooLargeError } from "../../toolkit/errors";
import { loadPdfLib, savePdfBlob, VornCreatorTag } from "../../documents/pdflib";
import { context2d } from "./drawing";
import type { IdPhotoFormat } from "./formats";

const JPEG_QUALITIES = [0.95, 0.9, 0.85, 0.8, 0.75, 0.7, 0.65, 0.6, 0.55, 0.5] as const;

async function jpegOf(canvas: Surface, quality: number): Promise<Blob> {
  const blob = await canvasToBlob(canvas, "image/jpeg", quality);
  if (blob.type !== "image/jpeg") throw tooLargeError();
  return blob;
}

/** Writes the resolution into the JFIF header, adding one when the JPEG has none. */
export async function setJpegDpi(blob: Blob, dpi: number): Promise<Blob> {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  if (bytes.length < 2 || bytes[0] !== 0xff || bytes[1] !== 0xd8) return blob;
  const hi = (dpi >> 8) & 0xff;
  const lo = dpi & 0xff;
  const jfif = bytes.length >= 18 && bytes[2] === 0xff && bytes[3] === 0xe0 && String.fromCharCode(...bytes.subarray(6, 10)) === "JFIF";
  if (jfif) {
    const copy = bytes.slice();
    copy[13] = 1;
    copy[14] = hi;
    copy[15] = lo;
    copy[16] = hi;
    copy[17] = lo;
    return new Blob([copy], { type: "image/jpeg" });
  }
  const segment = new Uint8Array([0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x01, hi, lo, hi, lo, 0x00, 0x00]);
  return new Blob([bytes.subarray(0, 2), segment, bytes.subarray(2)], { type: "image/jpeg" });
}

/** The photo as JPEG at the best quality within the format's limit (down to 0.5), with its dpi. */
export async function encodeIdPhoto(canvas: Surface, format: IdPhotoFormat): Promise<Blob> {
  const limit = format.maxKb * 1024;
  let blob: Blob | undefined;
  for (const quality of JPEG_QUALITIES) {
    blob = await jpegOf(canvas, quality);
    if (blob.size <= limit) break;
  }
  return setJpegDpi(blob!, format.dpi);
}

export interface SheetGrid {
  columns: number;
  rows: number;
}

export const SHEET_4X6 = { width: 1800, height: 1200, gap: 24, margin: 36 } as const;

export function sheet4x6Grid(format: IdPhotoFormat): SheetGrid & { pw: number; ph: number } {
  const pw = Math.round((format.widthMm / 25.4) * 300);
  const ph = Math.round((format.heightMm / 25.4) * 300);
  const { width, height, gap, margin } = SHEET_4X6;
  return {
    pw,
    ph,
    columns: Math.max(1, Math.floor((width - 2 * margin + gap) / (pw + gap))),
    rows: Math.max(1, Math.floor((height - 2 * margin + gap) / (ph + gap))),
  };
}

export async function makePrintSheet4x6(canvas: Surface, format: IdPhotoFormat): Promise<Blob> {
  const { pw, ph, columns, rows } = sheet4x6Grid(format);
  const { width, height, gap } = SHEET_4X6;
  const sheet = createCanvas(width, height);
  try {
    const context = context2d(sheet);
    context.fillStyle = "#ffffff";
    context.fillRect(0, 0, width, height);
    const left = Math.round((width - (columns * pw + (columns - 1) * gap)) / 2);
    const top = Math.round((height - (rows * ph + (rows - 1) * gap)) / 2);
    context.strokeStyle = "#c8ccd4";
    context.lineWidth = 2;
    for (let r = 0; r < rows; r++) {
      for (let c = 0; c < columns; c++) {
        const x = left + c * (pw + gap);
        const y = top + r * (ph + gap);
        context.drawImage(canvas, x, y, pw, ph);
        context.strokeRect(x - 1, y - 1, pw + 2, ph + 2);
      }
    }
    return await setJpegDpi(await jpegOf(sheet, 0.95), 300);
  } finally {
    releaseCanvas(sheet);
  }
}

const MM = 72 / 25.4;
export const A4_MM = { width: 210, height: 297, gap: 3, margin: 12 } as const;

export function a4Grid(format: IdPhotoFormat): SheetGrid {
  const { width, height, gap, margin } = A4_MM;
  return {
    columns: Math.max(1, Math.floor((width - 2 * margin + gap) / (format.widthMm + gap))),
    rows: Math.max(1, Math.min(4, Math.floor((height - 2 * margin + gap) / (format.heightMm + gap)))),
  };
}

export async function makeA4Sheet(jpeg: Blob, format: IdPhotoFormat): Promise<Blob> {
  const lib = await loadPdfLib();
  const doc = await lib.PDFDocument.create();
  doc.setTitle("ID photos, " + format.label);
  doc.setCreator(VornCreatorTag);
  doc.setProducer("Vorn");
  const page = doc.addPage([A4_MM.width * MM, A4_MM.height * MM]);
  const image = await doc.embedJpg(new Uint8Array(await jpeg.arrayBuffer()));
  const { columns, rows } = a4Grid(format);
  const w = format.widthMm * MM;
  const h = format.heightMm * MM;
  const gap = A4_MM.gap * MM;
  const left = (page.getWidth() - (columns * w + (columns - 1) * gap)) / 2;
  const top = page.getHeight() - A4_MM.margin * MM;
  for (let r = 0; r < rows; r++) {
    for (let c = 0; c < columns; c++) {
      const x = left + c * (w + gap);
      const y = top - h - r * (h + gap);
      page.drawImage(image, { x, y, width: w, height: h });
      page.drawRectangle({ x, y, width: w, height: h, borderWidth: 0.4, borderColor: lib.rgb(0.78, 0.8, 0.83) });
    }
  }
  return savePdfBlob(doc);
}

/** "id-photo-50_8x50_8mm": the millimetres to one decimal, "_" for the point. */
export function idPhotoStem(format: IdPhotoFormat): string {
  const mm = (v: number) => String(Math.round(v * 10) / 10).replace(".", "_");
  return `id-photo-${mm(format.widthMm)}x${mm(format.heightMm)}mm`;
}
