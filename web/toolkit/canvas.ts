// The interface's one pixel limit, the fitting rules, and raster surfaces from creation to release.

import { EngineError, tooLargeError, unsupportedBrowserError } from "./errors";

export const MAX_CANVAS_PIXELS = 16_777_216;

export type Surface = OffscreenCanvas | HTMLCanvasElement;
export type Context2d = OffscreenCanvasRenderingContext2D | CanvasRenderingContext2D;

export interface Fit {
  width: number;
  height: number;
  scale: number;
}

export function fitPixels(width: number, height: number, maxPixels = MAX_CANVAS_PIXELS): Fit {
  const scale = width * height > maxPixels ? Math.sqrt(maxPixels / (width * height)) : 1;
  return {
    width: Math.max(1, Math.floor(width * scale)),
    height: Math.max(1, Math.floor(height * scale)),
    scale,
  };
}

export function fitBox(width: number, height: number, maxWidth: number, maxHeight: number): Fit {
  const scale = Math.min(1, maxWidth / width, maxHeight / height);
  return {
    width: Math.max(1, Math.round(width * scale)),
    height: Math.max(1, Math.round(height * scale)),
    scale,
  };
}

export function createCanvas(width: number, height: number): Surface {
  const w = Math.max(1, Math.round(width));
  const h = Math.max(1, Math.round(height));
  if (w * h > MAX_CANVAS_PIXELS) throw tooLargeError();
  if (typeof OffscreenCanvas !== "undefined") return new OffscreenCanvas(w, h);
  if (typeof document !== "undefined") {
    const canvas = document.createElement("canvas");
    canvas.width = w;
    canvas.height = h;
    return canvas;
  }
  throw unsupportedBrowserError();
}

export function get2d(surface: Surface, options?: CanvasRenderingContext2DSettings): Context2d {
  const context = surface.getContext("2d", options) as Context2d | null;
  if (!context) throw unsupportedBrowserError();
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = "high";
  return context;
}

export function releaseCanvas(surface: Surface | null | undefined): void {
  if (!surface) return;
  surface.width = 0;
  surface.height = 0;
}

function elementToBlob(canvas: HTMLCanvasElement, type: string, quality?: number): Promise<Blob | null> {
  return new Promise((resolve) => canvas.toBlob(resolve, type, quality));
}

// Whether an offscreen surface writes this type at all, asked once on one pixel: a web view that
// cannot write WebP hands back a PNG, and finding that out on a full-size picture costs a whole encode.
const writableTypes = new Map<string, Promise<boolean>>();

export function surfaceWrites(type: string): Promise<boolean> {
  let known = writableTypes.get(type);
  if (!known) {
    known = (async () => {
      try {
        const probe = new OffscreenCanvas(1, 1);
        if (!probe.getContext("2d")) return false;
        return (await probe.convertToBlob({ type })).type === type;
      } catch {
        return false;
      }
    })();
    writableTypes.set(type, known);
  }
  return known;
}

export async function canvasToBlob(surface: Surface, type: string, quality?: number): Promise<Blob> {
  let blob: Blob | null;
  try {
    blob =
      "convertToBlob" in surface
        ? await surface.convertToBlob(quality === undefined ? { type } : { type, quality })
        : await elementToBlob(surface, type, quality);
  } catch (failure) {
    if (failure instanceof EngineError) throw failure;
    throw tooLargeError();
  }
  if (!blob || blob.size === 0) throw tooLargeError();
  return blob;
}
