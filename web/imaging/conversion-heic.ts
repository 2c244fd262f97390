// HEIC/HEIF photos to JPEG, PNG or WebP: the web view's decoder first, else the HEIC/HEIF worker.

import { createCanvas, get2d, MAX_CANVAS_PIXELS, releaseCanvas } from "../toolkit/canvas";
import { encodeCanvas } from "./encode";
import { DAMAGED_DETAIL, invalidFileError, throwIfAborted, tooLargeError } from "../toolkit/errors";
import { isHeifTruncated } from "./heif-color";
import { convertTooLargeText, NOT_HEIF_DETAIL, openTooLargeText, type HeicMime, type HeicRequest } from "./heic-texts";
import { decodeImage, drawToCanvas, readFileBytes, type DecodedImage } from "./image";
import { WorkerClient, type ProgressCallback, type WorkerLike } from "./worker";

export const HEIF_BRANDS: ReadonlySet<string> = new Set([
  "heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs", "mif1", "msf1", "mif2", "heif", "avif", "avis", "miaf",
]);

export async function isHeifFile(file: Blob): Promise<boolean> {
  const head = new Uint8Array(await file.slice(0, 12).arrayBuffer());
  if (head.length < 12) return false;
  const text = (from: number) => String.fromCharCode(...head.subarray(from, from + 4));
  return text(4) === "ftyp" && HEIF_BRANDS.has(text(8).toLowerCase());
}

export async function assertHeifComplete(file: File, name = file.name): Promise<void> {
  if (isHeifTruncated(new Uint8Array(await file.arrayBuffer()))) throw invalidFileError(name, DAMAGED_DETAIL);
}

interface NavigatorFacts {
  userAgent?: string;
  maxTouchPoints?: number;
}

export function heicSourcePixelLimit(nav: NavigatorFacts | undefined = globalThis.navigator): number {
  const agent = nav?.userAgent ?? "";
  const iPhoneFamily = /iPhone|iPad|iPod/.test(agent) || (/Macintosh/.test(agent) && (nav?.maxTouchPoints ?? 0) > 1);
  return iPhoneFamily ? 25_000_000 : 64_000_000;
}

// A 12 MP photo to JPEG leaves the worker's modules at about 170 MB together, with libwebp's
// memory somewhat more; one that grew past this was a far bigger photo, and the worker is ended
// so that its memory goes back to the system.
export const HEIC_WORKER_RETIRE_BYTES = 512 * 2 ** 20;

let client: WorkerClient | undefined;

export function heicClient(): WorkerClient {
  client ??= new WorkerClient(
    () => new Worker(new URL("./conversion-heic.worker.ts", import.meta.url), { type: "module" }) as unknown as WorkerLike,
    { retireAboveBytes: HEIC_WORKER_RETIRE_BYTES },
  );
  return client;
}

/** Blank when the picture drawn at 16 x 16 has no alpha at all; any failure counts as blank. */
export function looksBlank(image: DecodedImage): boolean {
  let surface;
  try {
    surface = createCanvas(16, 16);
    const context = get2d(surface, { willReadFrequently: true });
    context.drawImage(image.source, 0, 0, 16, 16);
    const data = context.getImageData(0, 0, 16, 16).data;
    for (let i = 3; i < data.length; i += 4) if (data[i] !== 0) return false;
    return true;
  } catch {
    return true;
  } finally {
    releaseCanvas(surface);
  }
}

export interface ConvertOptions {
  mime: HeicMime;
  quality?: number;
  maxPixels?: number;
  signal?: AbortSignal;
  report?: ProgressCallback;
}

export interface ConversionResult {
  blob: Blob;
  width: number;
  height: number;
  scaled: boolean;
}

export async function convertHeic(file: File, options: ConvertOptions): Promise<ConversionResult> {
  const { mime, quality, maxPixels, signal, report } = options;
  const heif = await isHeifFile(file);
  // Read once: the structural check and the worker share the bytes.
  const bytes = heif ? (await readFileBytes(file)).buffer : undefined;
  if (bytes && isHeifTruncated(new Uint8Array(bytes))) throw invalidFileError(file.name, DAMAGED_DETAIL);
  const tooLargeText = convertTooLargeText(file.name);
  let picture: DecodedImage | undefined = await decodeImage(file, file.name, bytes && new Uint8Array(bytes)).catch(() => undefined);
  if (signal?.aborted) picture?.close();
  throwIfAborted(signal);
  if (picture) {
    const acceptable = Boolean(maxPixels) || picture.width * picture.height <= MAX_CANVAS_PIXELS;
    if (!acceptable || looksBlank(picture)) {
      picture.close();
      picture = undefined;
      if (!acceptable && !heif) throw tooLargeError(tooLargeText);
    }
  }
  if (picture) {
    report?.(0.3);
    let drawn;
    try {
      drawn = drawToCanvas(picture, {
        maxPixels: Math.min(maxPixels || MAX_CANVAS_PIXELS, MAX_CANVAS_PIXELS),
        ...(mime === "image/jpeg" ? { background: "#ffffff" } : {}),
      });
    } finally {
      picture.close();
    }
    try {
      report?.(0.6);
      const blob = await encodeCanvas(drawn.canvas, mime, mime === "image/png" ? undefined : quality);
      return { blob, width: drawn.width, height: drawn.height, scaled: drawn.scaled };
    } finally {
      releaseCanvas(drawn.canvas);
    }
  }
  if (!heif || !bytes) throw invalidFileError(file.name, NOT_HEIF_DETAIL);
  throwIfAborted(signal);
  const request: HeicRequest = {
    bytes,
    name: file.name,
    mime,
    maxSourcePixels: heicSourcePixelLimit(),
    tooLargeMessage: tooLargeText,
  };
  if (quality !== undefined) request.quality = quality;
  if (maxPixels !== undefined) request.maxPixels = maxPixels;
  return heicClient().call<ConversionResult>(request, {
    transfer: [bytes],
    ...(signal ? { signal } : {}),
    onProgress: (p, activity) => report?.(0.05 + 0.95 * p, activity),
  });
}

export interface BitmapResult {
  bitmap: ImageBitmap;
  width: number;
  height: number;
  scaled: boolean;
}

export interface PixelsResult {
  rgba: ArrayBuffer;
  width: number;
  height: number;
  scaled: boolean;
}

type RawOptions = { name?: string; maxPixels?: number; signal?: AbortSignal; report?: ProgressCallback };

/** The photo's RGBA pixels, decoded in the HEIC/HEIF worker, in a buffer of their own. */
export async function decodeHeicPixels(file: File, options: RawOptions = {}): Promise<PixelsResult> {
  const name = options.name ?? file.name;
  const bytes = (await readFileBytes(file)).buffer;
  throwIfAborted(options.signal);
  const request: HeicRequest = {
    bytes,
    name,
    mime: "image/png",
    maxSourcePixels: heicSourcePixelLimit(),
    tooLargeMessage: openTooLargeText(name),
    raw: true,
  };
  if (options.maxPixels !== undefined) request.maxPixels = options.maxPixels;
  return heicClient().call<PixelsResult>(request, {
    transfer: [bytes],
    ...(options.signal ? { signal: options.signal } : {}),
    ...(options.report ? { onProgress: options.report } : {}),
  });
}

export async function decodeHeicToBitmap(file: File, options: RawOptions = {}): Promise<BitmapResult> {
  const result = await decodeHeicPixels(file, options);
  const pixels = new ImageData(new Uint8ClampedArray(result.rgba), result.width, result.height);
  const bitmap = await createImageBitmap(pixels);
  return { bitmap, width: result.width, height: result.height, scaled: result.scaled };
}
