// The photo decoder of every camera-based tool: the web view's own decoder, with the HEIC/HEIF
// worker behind it for the photos that decoder cannot read.

import { MAX_CANVAS_PIXELS } from "../imaging/canvas";
import { assertHeifComplete, decodeHeicToBitmap } from "../imaging/conversion-heic";
import { decodeImage, type DecodedImage } from "../imaging/image";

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
