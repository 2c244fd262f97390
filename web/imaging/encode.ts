// Encoding a surface to JPEG, PNG or WebP; libwebp stands in where the web view cannot write WebP.

import { unsupportedBrowserError } from "../toolkit/errors";
import { canvasToBlob, get2d, surfaceWrites, type Surface } from "../toolkit/canvas";
import { encodeWebpRgba } from "./webp";

export type ImageMime = "image/jpeg" | "image/png" | "image/webp";

export const QUALITY_BY_LEVEL: Readonly<Record<0 | 1 | 2, number>> = { 0: 0.92, 1: 0.8, 2: 0.6 };

export async function encodeCanvas(surface: Surface, mime: ImageMime, quality?: number): Promise<Blob> {
  if (mime !== "image/webp" || typeof OffscreenCanvas === "undefined" || (await surfaceWrites(mime))) {
    const blob = await canvasToBlob(surface, mime, mime === "image/png" ? undefined : quality);
    if (blob.type === mime) return blob;
    if (mime !== "image/webp") throw unsupportedBrowserError();
  }
  const { width, height } = surface;
  const pixels = get2d(surface, { willReadFrequently: true }).getImageData(0, 0, width, height);
  return encodeWebpRgba(pixels.data, width, height, quality);
}
