// Decoding image files with the web view's decoders, after a structural completeness check; a WebP
// that the web view refuses is read with libwebp before it counts as unreadable.

import { DAMAGED_DETAIL, invalidFileError } from "../toolkit/errors";
import { createCanvas, fitPixels, get2d, MAX_CANVAS_PIXELS, releaseCanvas, type Surface } from "../toolkit/canvas";
import { decodeWebpPixels } from "./webp";

export interface DecodedImage {
  source: ImageBitmap | HTMLImageElement;
  width: number;
  height: number;
  close: () => void;
}

const u16be = (b: Uint8Array, i: number) => (b[i]! << 8) | b[i + 1]!;
const u32be = (b: Uint8Array, i: number) => ((b[i]! << 24) | (b[i + 1]! << 16) | (b[i + 2]! << 8) | b[i + 3]!) >>> 0;
const u16le = (b: Uint8Array, i: number) => b[i]! | (b[i + 1]! << 8);
const u32le = (b: Uint8Array, i: number) => (b[i]! | (b[i + 1]! << 8) | (b[i + 2]! << 16) | (b[i + 3]! << 24)) >>> 0;
const i32le = (b: Uint8Array, i: number) => b[i]! | (b[i + 1]! << 8) | (b[i + 2]! << 16) | (b[i + 3]! << 24);

function startsWith(bytes: Uint8Array, prefix: readonly number[], at = 0): boolean {
  return prefix.every((value, i) => bytes[at + i] === value);
}
const ascii = (text: string): number[] => [...text].map((c) => c.charCodeAt(0));

function jpegComplete(b: Uint8Array): boolean {
  let i = 2;
  for (;;) {
    while (i < b.length && b[i] !== 0xff) i++;
    while (i < b.length && b[i] === 0xff) i++;
    if (i >= b.length) return false;
    const marker = b[i++]!;
    if (marker === 0xd9) return true;
    if (marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue;
    if (i + 2 > b.length) return false;
    const length = u16be(b, i);
    if (length < 2 || i + length > b.length) return false;
    i += length;
    if (marker !== 0xda) continue;
    // Entropy-coded data up to the next marker that is not a stuffed byte or a restart; the
    // search for each 0xFF is the array's own, many times faster than a loop over the bytes.
    for (;;) {
      i = b.indexOf(0xff, i);
      if (i < 0 || i + 2 > b.length) return false;
      const next = b[i + 1]!;
      if (next === 0x00 || (next >= 0xd0 && next <= 0xd7)) i += 2;
      else if (next === 0xff) i += 1;
      else break;
    }
  }
}

function pngComplete(b: Uint8Array): boolean {
  let i = 8;
  while (b.length - i >= 8) {
    const length = u32be(b, i);
    const type = String.fromCharCode(b[i + 4]!, b[i + 5]!, b[i + 6]!, b[i + 7]!);
    i += 12 + length;
    if (i > b.length) return false;
    if (type === "IEND") return true;
  }
  return false;
}

function gifComplete(b: Uint8Array): boolean {
  if (b.length < 13) return false;
  let i = 13;
  if (b[10]! & 0x80) i += 3 * 2 ** ((b[10]! & 7) + 1);
  const skipSubBlocks = (): boolean => {
    for (;;) {
      if (i >= b.length) return false;
      const size = b[i++]!;
      if (size === 0) return true;
      i += size;
    }
  };
  for (;;) {
    if (i >= b.length) return false;
    const block = b[i++]!;
    if (block === 0x3b) return true;
    if (block === 0x21) {
      i++;
      if (!skipSubBlocks()) return false;
    } else if (block === 0x2c) {
      if (i + 9 > b.length) return false;
      const packed = b[i + 8]!;
      i += 9;
      if (packed & 0x80) i += 3 * 2 ** ((packed & 7) + 1);
      i++;
      return skipSubBlocks();
    } else {
      return false;
    }
  }
}

function bmpComplete(b: Uint8Array): boolean {
  if (b.length < 26) return false;
  const offset = u32le(b, 10);
  const header = u32le(b, 14);
  const rowsSize = (bits: number, width: number, height: number) => Math.ceil((bits * width) / 32) * 4 * height;
  let expected: number;
  if (header === 12) {
    expected = rowsSize(u16le(b, 24), u16le(b, 18), u16le(b, 20));
  } else {
    if (b.length < 38) return false;
    const width = Math.abs(i32le(b, 18));
    const height = Math.abs(i32le(b, 22));
    const compression = u32le(b, 30);
    expected = [0, 3, 6].includes(compression) ? rowsSize(u16le(b, 28), width, height) : u32le(b, 34);
  }
  return b.length >= offset + expected;
}

const isWebp = (bytes: Uint8Array): boolean => startsWith(bytes, ascii("RIFF")) && startsWith(bytes, ascii("WEBP"), 8);

/** A structural check of the file's bytes by its leading bytes; other kinds pass. */
export function isImageComplete(bytes: Uint8Array): boolean {
  if (startsWith(bytes, [0xff, 0xd8, 0xff])) return jpegComplete(bytes);
  if (startsWith(bytes, [0x89, 0x50, 0x4e, 0x47])) return pngComplete(bytes);
  if (isWebp(bytes)) {
    return bytes.length >= 12 && bytes.length >= 8 + u32le(bytes, 4);
  }
  if (startsWith(bytes, ascii("GIF8"))) return gifComplete(bytes);
  if (startsWith(bytes, ascii("BM"))) return bmpComplete(bytes);
  return true;
}

async function bitmapOf(file: Blob): Promise<DecodedImage | undefined> {
  if (typeof createImageBitmap !== "function") return undefined;
  try {
    const bitmap = await createImageBitmap(file, { imageOrientation: "from-image" });
    if (bitmap.width > 0 && bitmap.height > 0) {
      return { source: bitmap, width: bitmap.width, height: bitmap.height, close: () => bitmap.close() };
    }
    bitmap.close();
  } catch {
    // The element path below may still read it.
  }
  return undefined;
}

async function elementOf(file: Blob): Promise<DecodedImage | undefined> {
  if (typeof document === "undefined") return undefined;
  const url = URL.createObjectURL(file);
  const element = new Image();
  element.decoding = "async";
  try {
    element.src = url;
    await element.decode();
    if (element.naturalWidth > 0 && element.naturalHeight > 0) {
      return {
        source: element,
        width: element.naturalWidth,
        height: element.naturalHeight,
        close: () => element.removeAttribute("src"),
      };
    }
  } catch {
    // Falls through to the failure.
  } finally {
    URL.revokeObjectURL(url);
  }
  return undefined;
}

// Bigger reads hold up the page's thread: a worker's reads pass through it, and a page's read of
// a whole 75 MB file in one piece stalled it for seconds.
const READ_SLICE_BYTES = 1 << 20;

/** The file's contents, read a slice at a time. */
export async function readFileBytes(file: Blob): Promise<Uint8Array<ArrayBuffer>> {
  const bytes = new Uint8Array(file.size);
  for (let at = 0; at < file.size; at += READ_SLICE_BYTES) {
    bytes.set(new Uint8Array(await file.slice(at, at + READ_SLICE_BYTES).arrayBuffer()), at);
  }
  return bytes;
}

// Valid WebP files that the web view's decoder rejects exist (a lossless picture of one colour
// without a palette is one); libwebp reads every file its own tests hold.
async function libwebpOf(bytes: Uint8Array): Promise<DecodedImage | undefined> {
  if (!isWebp(bytes) || typeof createImageBitmap !== "function") return undefined;
  const pixels = await decodeWebpPixels(bytes);
  if (!pixels) return undefined;
  const bitmap = await createImageBitmap(pixels);
  return { source: bitmap, width: bitmap.width, height: bitmap.height, close: () => bitmap.close() };
}

/** `bytes`: the file's contents when the caller has read them already. */
export async function decodeImage(file: Blob, name?: string, bytes?: Uint8Array): Promise<DecodedImage> {
  bytes ??= await readFileBytes(file);
  if (!isImageComplete(bytes)) throw invalidFileError(name, DAMAGED_DETAIL);
  const decoded = (await bitmapOf(file)) ?? (await elementOf(file)) ?? (await libwebpOf(bytes));
  if (decoded) return decoded;
  throw invalidFileError(name);
}

export interface DrawOptions {
  crop?: { x: number; y: number; width: number; height: number };
  width?: number;
  height?: number;
  maxPixels?: number;
  background?: string;
  /** The surface will be read or encoded many times: keep it in memory rather than on the GPU. */
  readBack?: boolean;
}

export interface Drawn {
  canvas: Surface;
  width: number;
  height: number;
  scaled: boolean;
}

export function drawToCanvas(image: DecodedImage, options: DrawOptions = {}): Drawn {
  const crop = options.crop ?? { x: 0, y: 0, width: image.width, height: image.height };
  const fit = fitPixels(options.width ?? crop.width, options.height ?? crop.height, options.maxPixels ?? MAX_CANVAS_PIXELS);
  const canvas = createCanvas(fit.width, fit.height);
  try {
    const context = get2d(canvas, options.readBack ? { willReadFrequently: true } : undefined);
    if (options.background) {
      context.fillStyle = options.background;
      context.fillRect(0, 0, fit.width, fit.height);
    }
    context.drawImage(image.source, crop.x, crop.y, crop.width, crop.height, 0, 0, fit.width, fit.height);
  } catch (failure) {
    releaseCanvas(canvas);
    throw failure;
  }
  return { canvas, width: fit.width, height: fit.height, scaled: fit.scale < 1 };
}
