// The photo decoder of every camera-based tool: the web view's own decoder, with the HEIC/HEIF
// worker behind it for the photos that decoder cannot read.

import { MAX_CANVAS_PIXELS } from "../toolkit/canvas";
import { assertHeifComplete, decodeHeicToBitmap } from "./conversion-heic";
import { DAMAGED_DETAIL, invalidFileError } from "../toolkit/errors";
import { decodeImage, isImageComplete, type DecodedImage } from "./image";

const HEIF_PHOTO_BRANDS: ReadonlySet<string> = new Set([
  "heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs", "mif1", "msf1", "avci",
]);
const DEFAULT_PHOTO_NAME = "This photo";

export async function isHeifPhoto(file: Blob & { name?: string }): Promise<boolean> {
  try {
    if (/\.(heic|heif)$/i.test(file.name ?? "")) return true;
    if (/^image\/hei[cf]/i.test(file.type)) return true;
    const head = new Uint8Array(await file.slice(0, 32).arrayBuffer());
    const text = (from: number) => String.fromCharCode(...head.subarray(from, from + 4));
    if (head.length < 12 || text(4) !== "ftyp") return false;
    for (let at = 8; at + 4 <= head.length && at <= 28; at += 4) if (HEIF_PHOTO_BRANDS.has(text(at))) return true;
    return false;
  } catch {
    return false;
  }
}

export async function decodeScanImage(file: File, name?: string, signal?: AbortSignal): Promise<DecodedImage> {
  const heif = await isHeifPhoto(file);
  if (heif) await assertHeifComplete(file, name ?? DEFAULT_PHOTO_NAME);
  try {
    return await decodeImage(file, name);
  } catch (failure) {
    if (!heif) throw failure;
  }
  const { bitmap, width, height } = await decodeHeicToBitmap(file, {
    name: name ?? DEFAULT_PHOTO_NAME,
    maxPixels: MAX_CANVAS_PIXELS,
    ...(signal ? { signal } : {}),
  });
  return { source: bitmap, width, height, close: () => bitmap.close() };
}

const u16 = (b: Uint8Array, i: number, big: boolean) => (big ? (b[i]! << 8) | b[i + 1]! : b[i]! | (b[i + 1]! << 8));
const u32 = (b: Uint8Array, i: number, big: boolean) =>
  (big ? (b[i]! << 24) | (b[i + 1]! << 16) | (b[i + 2]! << 8) | b[i + 3]! : b[i]! | (b[i + 1]! << 8) | (b[i + 2]! << 16) | (b[i + 3]! << 24)) >>> 0;

/** The orientation of an APP1 segment's first directory, as the web view reads it; null without one. */
function exifOrientation(b: Uint8Array, start: number, end: number): number | null {
  if (end - start < 14) return null;
  if (String.fromCharCode(...b.subarray(start, start + 6)) !== "Exif\0\0") return null;
  const tiff = start + 6;
  const order = String.fromCharCode(...b.subarray(tiff, tiff + 4));
  if (order !== "II*\0" && order !== "MM\0*") return null;
  const big = order === "MM\0*";
  const ifd = tiff + u32(b, tiff + 4, big);
  if (ifd + 2 > end) return null;
  const count = u16(b, ifd, big);
  for (let n = 0, at = ifd + 2; n < count && at + 12 <= end; n++, at += 12) {
    // Orientation: one SHORT.
    if (u16(b, at, big) === 0x0112 && u16(b, at + 2, big) === 3 && u32(b, at + 4, big) === 1) return u16(b, at + 8, big);
  }
  return null;
}

/**
 * A JPEG's width and height as shown, its EXIF orientation applied, read from the segments before
 * its first scan; null for anything else or a header that cannot be read.
 */
export function jpegShownSize(b: Uint8Array): { width: number; height: number } | null {
  if (b[0] !== 0xff || b[1] !== 0xd8) return null;
  let orientation: number | null = null;
  let size: { width: number; height: number } | null = null;
  let i = 2;
  while (i + 4 <= b.length) {
    if (b[i] !== 0xff) return null;
    const marker = b[i + 1]!;
    if (marker === 0xff) {
      i++;
      continue;
    }
    if (marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      i += 2;
      continue;
    }
    if (marker === 0xda || marker === 0xd9) break;
    const length = (b[i + 2]! << 8) | b[i + 3]!;
    if (length < 2 || i + 2 + length > b.length) return null;
    const start = i + 4;
    const end = i + 2 + length;
    if (marker === 0xe1 && orientation === null) orientation = exifOrientation(b, start, end);
    const frame = marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;
    if (frame && size === null) {
      if (length < 7) return null;
      const height = (b[start + 1]! << 8) | b[start + 2]!;
      const width = (b[start + 3]! << 8) | b[start + 4]!;
      if (width === 0 || height === 0) return null;
      size = { width, height };
    }
    i = end;
  }
  if (!size) return null;
  // Orientations 5 to 8 turn the picture a quarter; any other value leaves it as stored.
  return orientation !== null && orientation >= 5 && orientation <= 8 ? { width: size.height, height: size.width } : size;
}

/**
 * A JPEG whose longer side exceeds `longest`, decoded straight to that size (its orientation
 * applied) so that the full photo is never held; null when the photo is anything else or the web
 * view cannot decode it that way, and `decodeScanImage` is the way to read it.
 */
export async function decodeScanImageWithin(file: File, longest: number, name?: string): Promise<DecodedImage | null> {
  if (typeof createImageBitmap !== "function") return null;
  const bytes = new Uint8Array(await file.arrayBuffer());
  const shown = jpegShownSize(bytes);
  if (!shown || Math.max(shown.width, shown.height) <= longest) return null;
  if (!isImageComplete(bytes)) throw invalidFileError(name, DAMAGED_DETAIL);
  const scale = longest / Math.max(shown.width, shown.height);
  const width = Math.max(1, Math.round(shown.width * scale));
  const height = Math.max(1, Math.round(shown.height * scale));
  try {
    // The same smooth shrinking as drawing the decoded photo down would give.
    const bitmap = await createImageBitmap(file, {
      imageOrientation: "from-image",
      resizeWidth: width,
      resizeHeight: height,
      resizeQuality: "high",
    });
    if (bitmap.width === width && bitmap.height === height) return { source: bitmap, width, height, close: () => bitmap.close() };
    bitmap.close();
  } catch {
    // The full decoder says why, if it cannot read it either.
  }
  return null;
}
