// High-quality down-scaling of a picture onto a surface with the imaging kernels' "mks2013"
// filter. The source is read in bands of rows, each band's pixels handed to the kernel and let go,
// so neither the source nor the horizontal pass is ever held whole.

import { createCanvas, get2d, releaseCanvas, type Surface } from "../toolkit/canvas";
import { loadKernels, type Kernels } from "./kernels";

const BAND_ROWS = 256;

/** The kernel's output for `source` at `width` x `height` (RGBA, not premultiplied). */
export async function resizePixels(
  source: CanvasImageSource,
  sourceWidth: number,
  sourceHeight: number,
  width: number,
  height: number,
): Promise<ImageData> {
  const k = await loadKernels();
  const rows = Math.min(BAND_ROWS, sourceHeight);
  const band = createCanvas(sourceWidth, rows);
  try {
    const context = get2d(band, { willReadFrequently: true });
    // The bands are copied at their own size, where smoothing changes no pixel; the web view's
    // high-quality filter still costs it a third of the whole resize.
    context.imageSmoothingEnabled = false;
    return k.run(() => {
      // Opaque pictures take the plain path; a band with transparency starts over premultiplied.
      return runResize(k, context, source, sourceWidth, sourceHeight, width, height, rows, true) ??
        runResize(k, context, source, sourceWidth, sourceHeight, width, height, rows, false)!;
    });
  } finally {
    k.exports.vk_resize_end();
    k.input.release();
    k.output.release();
    releaseCanvas(band);
  }
}

function runResize(
  k: Kernels,
  context: OffscreenCanvasRenderingContext2D | CanvasRenderingContext2D,
  source: CanvasImageSource,
  sourceWidth: number,
  sourceHeight: number,
  width: number,
  height: number,
  rows: number,
  opaque: boolean,
): ImageData | undefined {
  const size = width * height * 4;
  const out = k.output.reserve(size);
  k.exports.vk_resize_begin(sourceWidth, sourceHeight, width, height, opaque ? 1 : 0, rows, out, 0, height);
  let written = 0;
  for (let first = 0; first < sourceHeight; first += rows) {
    const count = Math.min(rows, sourceHeight - first);
    context.clearRect(0, 0, sourceWidth, rows);
    context.drawImage(source, 0, first, sourceWidth, count, 0, 0, sourceWidth, count);
    const pointer = k.input.write(context.getImageData(0, 0, sourceWidth, count).data);
    if (opaque && !k.exports.vk_png_opaque(pointer, sourceWidth * count)) return undefined;
    written = k.exports.vk_resize_rows(pointer, first, count);
  }
  if (written !== height) throw new Error(`resize wrote ${written} of ${height} rows`);
  return new ImageData(new Uint8ClampedArray(k.bytes(out, size)), width, height);
}

/** Draws the resized picture onto `target`, whose size is the output's; true when it is opaque. */
export async function resizeOnto(source: CanvasImageSource, sourceWidth: number, sourceHeight: number, target: Surface): Promise<boolean> {
  const pixels = await resizePixels(source, sourceWidth, sourceHeight, target.width, target.height);
  get2d(target).putImageData(pixels, 0, 0);
  return isOpaque(pixels.data);
}

function isOpaque(rgba: Uint8ClampedArray): boolean {
  for (let i = 3; i < rgba.length; i += 4) if (rgba[i] !== 255) return false;
  return true;
}
