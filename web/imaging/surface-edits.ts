// Edits of a picture on a surface: output formats, encoding at a format, cropping and resizing
// (noticeable shrinking through the kernels' mks2013 filter).

import { createCanvas, get2d, releaseCanvas, type Surface } from "../toolkit/canvas";
import { encodeCanvas, type ImageMime } from "./encode";
import { resizeOnto } from "./resize";
import type { DecodedImage } from "./image";

export interface ImageFormat {
  mime: ImageMime;
  ext: string;
}

export const JPEG_FORMAT: ImageFormat = { mime: "image/jpeg", ext: "jpg" };
export const PNG_FORMAT: ImageFormat = { mime: "image/png", ext: "png" };
export const WEBP_FORMAT: ImageFormat = { mime: "image/webp", ext: "webp" };

export const DEFAULT_IMAGE_QUALITY = 0.92;

export function encodeAs(surface: Surface, format: ImageFormat, quality = DEFAULT_IMAGE_QUALITY): Promise<Blob> {
  return encodeCanvas(surface, format.mime, format.mime === "image/png" ? undefined : quality);
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export function cropToCanvas(
  image: DecodedImage,
  rect: Rect,
  background?: string | null,
  size: { width: number; height: number } = rect,
): Surface {
  const target = createCanvas(size.width, size.height);
  try {
    const context = get2d(target);
    if (background) {
      context.fillStyle = background;
      context.fillRect(0, 0, target.width, target.height);
    }
    context.drawImage(image.source, rect.x, rect.y, rect.width, rect.height, 0, 0, target.width, target.height);
    return target;
  } catch (failure) {
    releaseCanvas(target);
    throw failure;
  }
}

/** The high-quality filter only when the picture shrinks below 95 % of its size in either direction. */
export function resizesWithFilter(sourceWidth: number, sourceHeight: number, width: number, height: number): boolean {
  return width < 0.95 * sourceWidth || height < 0.95 * sourceHeight;
}

function applyBackground(target: Surface, background: string): void {
  const temporary = createCanvas(target.width, target.height);
  try {
    // In memory like the resized target: a GPU surface here costs an upload and a read-back.
    const context = get2d(temporary, { willReadFrequently: true });
    context.fillStyle = background;
    context.fillRect(0, 0, temporary.width, temporary.height);
    context.drawImage(target, 0, 0);
    const targetContext = get2d(target);
    targetContext.clearRect(0, 0, target.width, target.height);
    targetContext.drawImage(temporary, 0, 0);
  } finally {
    releaseCanvas(temporary);
  }
}

export async function resizeCanvas(
  source: CanvasImageSource,
  sourceWidth: number,
  sourceHeight: number,
  width: number,
  height: number,
  background?: string | null,
): Promise<Surface> {
  const target = createCanvas(width, height);
  try {
    if (resizesWithFilter(sourceWidth, sourceHeight, width, height)) {
      try {
        // Nothing shows through an opaque picture: its background would only cost two draws.
        const opaque = await resizeOnto(source, sourceWidth, sourceHeight, target);
        if (background && !opaque) applyBackground(target, background);
        return target;
      } catch (failure) {
        console.warn("[image-tools] filtered resize failed, using canvas", failure);
      }
    }
    const context = get2d(target);
    context.clearRect(0, 0, target.width, target.height);
    if (background) {
      context.fillStyle = background;
      context.fillRect(0, 0, target.width, target.height);
    }
    context.drawImage(source, 0, 0, target.width, target.height);
    return target;
  } catch (failure) {
    releaseCanvas(target);
    throw failure;
  }
}
