// From a photo of a page, card or passport to a straight, flat page image: cached previews with
// their corner guess, the full-size cut at run time, and what the scan tools share.

import { createCanvas, get2d, MAX_CANVAS_PIXELS, releaseCanvas, type Surface } from "../toolkit/canvas";
import { encodeJpegRgba } from "../imaging/conversion-jpeg";
import { encodeCanvas } from "../imaging/encode";
import { throwIfAborted, tooLargeError } from "../toolkit/errors";
import { drawToCanvas, type DecodedImage } from "../imaging/image";
import { fileKey } from "../toolkit/names";
import { WorkerClient, type WorkerLike } from "../imaging/worker";
import { decodeScanImage, isHeifPhoto } from "../imaging/scan-decode";
import { detectDocumentQuad, loadScanKernels } from "./scan-detect";
import type { ScanFilter, WarpRequest, WarpResult } from "./scan-warp";
import { MM_TO_PT, PAPER_PT, type Paper } from "../documents/paper";
import { FULL_FRAME_QUAD, isQuadShape, isUsableQuad, quadSize, rotateQuad, type ScanQuad } from "./scan-quad";

export { decodeScanImage, isHeifPhoto };
export { FULL_FRAME_QUAD, isQuadShape, isUsableQuad, quadSize, rotateQuad, type ScanQuad };

// ---- filters, paper, quality ------------------------------------------------------------------

export type { ScanFilter };

export const FILTER_OPTIONS: readonly { value: ScanFilter; label: string }[] = Object.freeze([
  { value: "original", label: "Original" },
  { value: "enhance", label: "Enhance" },
  { value: "gray", label: "Grayscale" },
  { value: "bw", label: "B&W" },
]);

export function isScanFilter(value: unknown): value is ScanFilter {
  return value === "original" || value === "enhance" || value === "gray" || value === "bw";
}

export { MM_TO_PT, PAPER_PT, type Paper } from "../documents/paper";

export const SCAN_QUALITY: Readonly<Record<0 | 1 | 2, { maxLong: number; jpeg: number }>> = Object.freeze({
  0: Object.freeze({ maxLong: Infinity, jpeg: 0.9 }),
  1: Object.freeze({ maxLong: 2200, jpeg: 0.82 }),
  2: Object.freeze({ maxLong: 1600, jpeg: 0.7 }),
});

const LETTER_REGIONS: ReadonlySet<string> = new Set([
  "US", "CA", "MX", "PH", "CL", "CO", "VE", "GT", "CR", "PR", "DO", "PA", "SV", "NI", "HN", "BO", "PE",
]);

interface LanguageFacts {
  languages?: readonly string[];
  language?: string;
}

/** Letter paper where the first language with a region names a letter country, else A4. */
export function localPaper(nav: LanguageFacts | undefined = globalThis.navigator): Paper {
  try {
    const tags = [...(nav?.languages ?? []), nav?.language];
    for (const tag of tags) {
      if (typeof tag !== "string") continue;
      const match = /[-_]([A-Za-z]{2})\b/.exec(tag);
      if (match) return LETTER_REGIONS.has(match[1]!.toUpperCase()) ? "letter" : "a4";
    }
  } catch {
    // Unreadable languages: the default below.
  }
  return "a4";
}

export function paperOption(value: unknown): Paper {
  return value === "a4" || value === "letter" ? value : localPaper();
}

// ---- options readers --------------------------------------------------------------------------

export interface ScanPageOptions {
  quad?: ScanQuad;
  rot?: number;
}

export type ScanOptions = Record<string, unknown> & {
  pages?: unknown;
  order?: unknown;
  filter?: unknown;
  pageSize?: unknown;
};

export function fileKeys(files: readonly Pick<File, "name" | "size" | "lastModified">[]): string[] {
  const seen = new Map<string, number>();
  return files.map((file) => {
    const key = fileKey(file);
    const count = (seen.get(key) ?? 0) + 1;
    seen.set(key, count);
    return count === 1 ? key : `${key}#${count}`;
  });
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

export function pageOptions(options: ScanOptions | undefined, key: string): ScanPageOptions {
  const pages = options?.pages;
  if (!isRecord(pages) || !Object.prototype.hasOwnProperty.call(pages, key)) return {};
  const entry = pages[key];
  if (!isRecord(entry)) return {};
  const result: ScanPageOptions = {};
  if (isQuadShape(entry.quad)) result.quad = [...entry.quad];
  const rot = typeof entry.rot === "number" && Number.isFinite(entry.rot) ? Math.round(entry.rot) : 0;
  result.rot = ((rot % 4) + 4) % 4;
  return result;
}

export function filterOption(options: ScanOptions | undefined, fallback: ScanFilter): ScanFilter {
  return isScanFilter(options?.filter) ? options.filter : fallback;
}

export function orderedIndexes(files: readonly Pick<File, "name" | "size" | "lastModified">[], options: ScanOptions | undefined): number[] {
  const keys = fileKeys(files);
  const indexOf = new Map(keys.map((key, i) => [key, i]));
  const result: number[] = [];
  const taken = new Set<number>();
  const order = Array.isArray(options?.order) ? (options.order as unknown[]) : [];
  for (const key of order) {
    if (typeof key !== "string") continue;
    const index = indexOf.get(key);
    if (index === undefined || taken.has(index)) continue;
    taken.add(index);
    result.push(index);
  }
  for (let i = 0; i < files.length; i++) if (!taken.has(i)) result.push(i);
  return result;
}

// ---- previews ---------------------------------------------------------------------------------

export const PREVIEW_LONG_SIDE = 1400;
export const DETECT_LONG_SIDE = 420;

export interface ScanPreview {
  url: string;
  blob: Blob;
  /** The full photo's oriented size, not the preview's. */
  width: number;
  height: number;
  guess: ScanQuad | null;
}

const previews = new Map<File, Promise<ScanPreview>>();

function readPixels(surface: Surface, width: number, height: number): Uint8ClampedArray<ArrayBuffer> {
  return get2d(surface, { willReadFrequently: true }).getImageData(0, 0, width, height).data;
}

async function buildPreview(file: File): Promise<ScanPreview> {
  let photo: DecodedImage | undefined = await decodeScanImage(file, file.name);
  let preview: Surface | undefined;
  let small: Surface | undefined;
  try {
    const { width, height } = photo;
    const r = Math.min(1, PREVIEW_LONG_SIDE / Math.max(width, height));
    const drawn = drawToCanvas(photo, { width: Math.round(width * r), height: Math.round(height * r), background: "#ffffff" });
    preview = drawn.canvas;
    photo.close();
    photo = undefined;
    const u = Math.min(1, DETECT_LONG_SIDE / Math.max(width, height));
    const dw = Math.max(8, Math.round(width * u));
    const dh = Math.max(8, Math.round(height * u));
    small = createCanvas(dw, dh);
    const context = get2d(small, { willReadFrequently: true });
    context.drawImage(preview, 0, 0, dw, dh);
    const pixels = context.getImageData(0, 0, dw, dh).data;
    await loadScanKernels();
    const guess = detectDocumentQuad(pixels, dw, dh);
    const blob = await encodeCanvas(preview, "image/jpeg", 0.85);
    return { url: URL.createObjectURL(blob), blob, width, height, guess };
  } finally {
    photo?.close();
    releaseCanvas(preview);
    releaseCanvas(small);
  }
}

export function getScanPreview(file: File): Promise<ScanPreview> {
  let entry = previews.get(file);
  if (!entry) {
    entry = buildPreview(file);
    previews.set(file, entry);
    entry.catch(() => {
      if (previews.get(file) === entry) previews.delete(file);
    });
  }
  return entry;
}

export function prunePreviews(files: readonly File[]): void {
  const keep = new Set(files);
  for (const [file, entry] of previews) {
    if (keep.has(file)) continue;
    previews.delete(file);
    entry.then((preview) => URL.revokeObjectURL(preview.url), () => undefined);
  }
}

export async function effectiveQuad(file: File, options: ScanPageOptions): Promise<ScanQuad> {
  if (options.quad && isUsableQuad(options.quad)) return options.quad;
  try {
    return (await getScanPreview(file)).guess ?? FULL_FRAME_QUAD;
  } catch {
    return FULL_FRAME_QUAD;
  }
}

// ---- the warp clients -------------------------------------------------------------------------

const warpWorker = (): WorkerLike =>
  new Worker(new URL("./scan-warp.worker.ts", import.meta.url), { type: "module" }) as unknown as WorkerLike;

/** The run's pages; cancelling a run ends only this worker. */
export const scanWarpWorker = new WorkerClient(warpWorker);
/** The editor's flattened previews, which never queue behind a run. */
export const scanPreviewWarpWorker = new WorkerClient(warpWorker);

// ---- pages ------------------------------------------------------------------------------------

export interface ScanPageSettings {
  quad: ScanQuad;
  rot?: number;
  filter: ScanFilter;
  maxLong: number;
  jpeg: number;
  size?: { width: number; height: number };
  signal?: AbortSignal;
  report?: (fraction: number) => void;
}

export interface ScanPageResult {
  blob: Blob;
  width: number;
  height: number;
}

/** The output size of a page: its quad's size in the photo, limited as the settings ask. */
export function pageOutputSize(
  quad: ScanQuad,
  photoWidth: number,
  photoHeight: number,
  settings: Pick<ScanPageSettings, "maxLong" | "size">,
): { width: number; height: number; quadWidth: number; quadHeight: number } {
  const s = quadSize(quad, photoWidth, photoHeight);
  let width: number;
  let height: number;
  if (settings.size) {
    ({ width, height } = settings.size);
  } else {
    const i = Math.min(1, settings.maxLong / Math.max(s.width, s.height));
    width = s.width * i;
    height = s.height * i;
  }
  const m = Math.min(1, Math.sqrt(MAX_CANVAS_PIXELS / (width * height)));
  return {
    width: Math.max(16, Math.round(width * m)),
    height: Math.max(16, Math.round(height * m)),
    quadWidth: s.width,
    quadHeight: s.height,
  };
}

export async function processScanPage(file: File, settings: ScanPageSettings): Promise<ScanPageResult> {
  const { signal, report } = settings;
  let photo: DecodedImage | undefined;
  let source: Surface | undefined;
  try {
    photo = await decodeScanImage(file, file.name);
    throwIfAborted(signal);
    report?.(0.15);
    const q = rotateQuad(settings.quad, settings.rot ?? 0);
    const out = pageOutputSize(q, photo.width, photo.height, settings);
    const x = Math.max(out.width / out.quadWidth, out.height / out.quadHeight);
    const scale = x < 0.75 ? Math.min(1, 1.25 * x) : 1;
    const drawn = drawToCanvas(photo, {
      width: Math.max(1, Math.round(photo.width * scale)),
      height: Math.max(1, Math.round(photo.height * scale)),
      background: "#ffffff",
    });
    source = drawn.canvas;
    photo.close();
    photo = undefined;
    const sw = drawn.width;
    const sh = drawn.height;
    const src = readPixels(source, sw, sh).buffer;
    releaseCanvas(source);
    source = undefined;
    report?.(0.3);
    const request: WarpRequest = {
      src,
      sw,
      sh,
      quadPx: q.map((v, i) => (i % 2 === 0 ? v * sw : v * sh)),
      dw: out.width,
      dh: out.height,
      filter: settings.filter,
    };
    const result = await scanWarpWorker.call<WarpResult>(request, {
      transfer: [src],
      ...(signal ? { signal } : {}),
      onProgress: (v) => report?.(0.3 + 0.55 * v),
    });
    report?.(0.9);
    const blob = await encodeJpegRgba(new Uint8Array(result.data, 0, result.width * result.height * 4), result.width, result.height, { quality: settings.jpeg });
    return { blob, width: result.width, height: result.height };
  } catch (failure) {
    if (failure instanceof RangeError) throw tooLargeError();
    throw failure;
  } finally {
    photo?.close();
    releaseCanvas(source);
  }
}

export async function renderScanResultPreview(file: File, quad: ScanQuad, rot: number, filter: ScanFilter, maxLong = 900): Promise<string> {
  const preview = await getScanPreview(file);
  const bitmap = await createImageBitmap(preview.blob);
  let surface: Surface | undefined;
  try {
    const pw = bitmap.width;
    const ph = bitmap.height;
    surface = createCanvas(pw, ph);
    get2d(surface, { willReadFrequently: true }).drawImage(bitmap, 0, 0);
    const src = readPixels(surface, pw, ph).buffer;
    releaseCanvas(surface);
    surface = undefined;
    const q = rotateQuad(quad, rot);
    const s = quadSize(q, pw, ph);
    const b = Math.min(1, maxLong / Math.max(s.width, s.height));
    const request: WarpRequest = {
      src,
      sw: pw,
      sh: ph,
      quadPx: q.map((v, i) => (i % 2 === 0 ? v * pw : v * ph)),
      dw: Math.max(8, Math.round(s.width * b)),
      dh: Math.max(8, Math.round(s.height * b)),
      filter,
    };
    const result = await scanPreviewWarpWorker.call<WarpResult>(request, { transfer: [src] });
    const blob = await encodeJpegRgba(new Uint8Array(result.data, 0, result.width * result.height * 4), result.width, result.height, { quality: 0.85 });
    return URL.createObjectURL(blob);
  } finally {
    bitmap.close();
    releaseCanvas(surface);
  }
}

/** What the shell reaches through the module loader. */
export const scanPipeline = Object.freeze({
  MM_TO_PT,
  PAPER_PT,
  SCAN_QUALITY,
  effectiveQuad,
  fileKeys,
  filterOption,
  getScanPreview,
  localPaper,
  orderedIndexes,
  pageOptions,
  paperOption,
  processScanPage,
  prunePreviews,
  renderScanResultPreview,
});
