// What the image tools share: output formats, the result-size guard, encoding at a format, and
// cropping and resizing of surfaces (noticeable shrinking through pica).

import { createCanvas, get2d, MAX_CANVAS_PIXELS, releaseCanvas, type Surface } from "../toolkit/canvas";
import { encodeCanvas, type ImageMime } from "../imaging/encode";
import { tooLargeError } from "../toolkit/errors";
import type { DecodedImage } from "../imaging/image";
import picaWorkerUrl from "pica/pica_worker?url";

export { fileKey } from "../toolkit/names";

export interface ImageFormat {
  mime: ImageMime;
  ext: string;
}

export const JPEG_FORMAT: ImageFormat = { mime: "image/jpeg", ext: "jpg" };
export const PNG_FORMAT: ImageFormat = { mime: "image/png", ext: "png" };
export const WEBP_FORMAT: ImageFormat = { mime: "image/webp", ext: "webp" };

export const DEFAULT_IMAGE_QUALITY = 0.92;

export function formatOfFile(file: Pick<File, "name" | "type">): ImageFormat {
  const type = file.type.toLowerCase();
  const name = file.name.toLowerCase();
  if (type === "image/png" || (type === "" && name.endsWith(".png"))) return PNG_FORMAT;
  if (type === "image/webp" || (type === "" && name.endsWith(".webp"))) return WEBP_FORMAT;
  return JPEG_FORMAT;
}

export function assertResultSize(width: number, height: number, name: string): void {
  if (width * height > MAX_CANVAS_PIXELS) {
    throw tooLargeError(
      `The result for ${name} would be ${width} x ${height} pixels, more than the 16 megapixels your browser can create. Choose a smaller size, or use the Vorn app.`,
    );
  }
}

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

/** pica only when the picture shrinks below 95 % of its size in either direction. */
export function resizesWithPica(sourceWidth: number, sourceHeight: number, width: number, height: number): boolean {
  return width < 0.95 * sourceWidth || height < 0.95 * sourceHeight;
}

interface PicaInstance {
  resize(from: CanvasImageSource, to: Surface, options: { filter: string }): Promise<unknown>;
}

interface PicaOptions {
  features: string[];
  concurrency: number;
  tile: number;
  idle: number;
  workerURL?: string;
}

/**
 * pica's own defaults leave half of the cores idle (at most 4 workers) and drop its workers after
 * 2 s, so a resize a moment after the last one paid for new workers again. Tiles of 768 source
 * pixels keep every worker busy on a 12-megapixel photo.
 */
function picaOptions(cores = typeof navigator === "undefined" ? 1 : navigator.hardwareConcurrency): PicaOptions {
  const options: PicaOptions = { features: ["js", "wasm", "ww"], concurrency: Math.max(1, Math.min(16, cores || 1)), tile: 768, idle: 20_000 };
  // In a worker pica cannot start its own workers from its inline source (it reaches for the
  // page's window to make a URL of it): it gets the same script as a file of the program's own.
  if (typeof document === "undefined") options.workerURL = picaWorkerUrl;
  return options;
}

let picaLoading: Promise<PicaInstance> | undefined;

export function loadPica(): Promise<PicaInstance> {
  picaLoading ??= import("pica")
    .then((module) => {
      const create = module.default as unknown as (options: PicaOptions) => PicaInstance;
      return create(picaOptions());
    })
    .catch((failure: unknown) => {
      picaLoading = undefined;
      throw failure;
    });
  return picaLoading;
}

function applyBackground(target: Surface, background: string): void {
  const temporary = createCanvas(target.width, target.height);
  try {
    // In memory like pica's target: a GPU surface here costs an upload and a read-back.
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
    if (resizesWithPica(sourceWidth, sourceHeight, width, height)) {
      try {
        const pica = await loadPica();
        await pica.resize(source, target, { filter: "mks2013" });
        if (background) applyBackground(target, background);
        return target;
      } catch (failure) {
        console.warn("[image-tools] pica resize failed, using canvas", failure);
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
