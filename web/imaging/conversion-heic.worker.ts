// The HEIC/HEIF worker: libheif decodes the primary image, the kernels convert its colours to
// sRGB and scale it, and the worker's surface encoder, the program's own encoders or libwebp
// write the file.

// The glue is part of this file, not a chunk of its own: such a chunk imports its CommonJS helper
// back from this file, and the web view then evaluates the worker a second time, with a second
// libheif, kernels and pixel buffer beside the first.
import libheifFactory from "libheif-js/libheif-wasm/libheif.js";

import { fitPixels, surfaceWrites } from "../toolkit/canvas";
import { encodeJpegAt } from "./conversion-jpeg";
import { encodePngAt } from "./conversion-png";
import { DAMAGED_DETAIL, invalidFileError, toolLoadError, tooLargeError } from "../toolkit/errors";
import { decodePrimary, type Libheif } from "./heif-decode";
import { applyHeifColourIn, isHeifTruncated } from "./heif-color";
import { READING_PHOTO, WEBP_MAX_SIDE, WEBP_TOO_LARGE, writingFile, type HeicMime, type HeicRequest } from "./heic-texts";
import { KernelBuffer, loadKernels, type Kernels } from "./kernels";
import { boxDownscaleIn, flattenOnWhite, type KernelRaster } from "./pixels";
import { vendorAssets } from "./vendor";
import { encodeWebpWith, loadWebpEncoder, type WebpEncoder } from "./webp";
import { installNetworkGuard, serveWorkerRequests, type HandlerContext, type HandlerResult } from "./worker";

installNetworkGuard({ sameOriginOnly: true });

let libheif: Promise<Libheif> | undefined;

// The modules this worker has loaded, whose memories it tells the page after each request:
// they never shrink, so the page ends a worker that a big photo has grown.
const loaded: { heif?: Libheif; kernels?: Kernels; webp?: WebpEncoder } = {};

function memoryBytes(): number {
  return (
    (loaded.heif?.HEAPU8?.byteLength ?? 0) +
    (loaded.kernels?.exports.memory.buffer.byteLength ?? 0) +
    (loaded.webp?.module.HEAPU8?.byteLength ?? 0)
  );
}

function loadLibheif(): Promise<Libheif> {
  libheif ??= (async () => {
    const response = await fetch(vendorAssets.libheif.wasm);
    if (!response.ok) throw new Error(`libheif.wasm: HTTP ${response.status}`);
    const wasmBinary = await response.arrayBuffer();
    const factory = libheifFactory as unknown as (options: object) => unknown;
    // The options object becomes the module; it is ready once the runtime has started.
    return new Promise<Libheif>((resolve, reject) => {
      const options: Record<string, unknown> = { wasmBinary, onAbort: reject };
      options.onRuntimeInitialized = () => resolve(options as unknown as Libheif);
      factory(options);
    });
  })().catch((failure: unknown) => {
    console.error("[engine] libheif", failure);
    libheif = undefined;
    throw toolLoadError();
  });
  return libheif;
}

// After a trap the library's memory may be left half-updated: the next request starts a new one.
function forgetLibheif(): void {
  libheif = undefined;
}

async function encodeOnSurface(kernels: Kernels, raster: KernelRaster, mime: HeicMime, quality?: number): Promise<Blob | undefined> {
  if (typeof OffscreenCanvas === "undefined" || !(await surfaceWrites(mime))) return undefined;
  const { width, height } = raster;
  let surface: OffscreenCanvas | undefined;
  try {
    surface = new OffscreenCanvas(width, height);
    const context = surface.getContext("2d", { willReadFrequently: true });
    if (!context) return undefined;
    // A view of the kernels' memory, used before anything can grow it; the surface copies it.
    const rgba = kernels.bytes(raster.pointer, width * height * 4);
    context.putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.byteLength), width, height), 0, 0);
    const probes = [
      [0, 0],
      [width - 1, height - 1],
      [Math.floor(width / 2), Math.floor(height / 2)],
    ] as const;
    for (const [x, y] of probes) {
      const i = (y * width + x) * 4;
      if (rgba[i + 3] !== 255) continue;
      const back = context.getImageData(x, y, 1, 1).data;
      if (back[0] !== rgba[i] || back[1] !== rgba[i + 1] || back[2] !== rgba[i + 2] || back[3] !== 255) return undefined;
    }
    const blob = await surface.convertToBlob(mime === "image/png" ? { type: mime } : { type: mime, quality });
    return blob && blob.size > 0 && blob.type === mime ? blob : undefined;
  } catch {
    return undefined;
  } finally {
    if (surface) {
      surface.width = 0;
      surface.height = 0;
    }
  }
}

async function encodeRgba(
  kernels: Kernels,
  raster: KernelRaster,
  mime: HeicMime,
  quality: number | undefined,
  onProgress: (q: number) => void,
): Promise<Blob> {
  if (mime === "image/jpeg") flattenOnWhite(kernels, raster);
  const { width, height, pointer } = raster;
  // PNG: the program's own writer first, measured faster than the surface's encoder in this web
  // view, and its file of an opaque photo keeps 3 bytes a pixel instead of 4.
  if (mime === "image/png" && typeof CompressionStream !== "undefined") return encodePngAt(kernels, pointer, width, height, { onProgress });
  const onSurface = await encodeOnSurface(kernels, raster, mime, quality);
  if (onSurface) return onSurface;
  if (mime === "image/jpeg") return encodeJpegAt(kernels, pointer, width, height, { quality: quality ?? 0.92, onProgress });
  if (mime === "image/png") return encodePngAt(kernels, pointer, width, height, { onProgress });
  if (width > WEBP_MAX_SIDE || height > WEBP_MAX_SIDE) throw tooLargeError(WEBP_TOO_LARGE);
  const encoder = await loadWebpEncoder();
  loaded.webp = encoder;
  return encodeWebpWith(encoder, kernels.bytes(pointer, width * height * 4), width, height, quality ?? 0.92);
}

async function handle(payload: unknown, { progress }: HandlerContext): Promise<HandlerResult> {
  const request = payload as HeicRequest;
  const bytes = new Uint8Array(request.bytes);
  // The same stage as on the page until the pixels exist: loading libheif, then its decode.
  progress(0.02, READING_PHOTO);
  if (isHeifTruncated(bytes)) throw invalidFileError(request.name, DAMAGED_DETAIL);
  const lib = await loadLibheif();
  const kernels = await loadKernels();
  loaded.heif = lib;
  loaded.kernels = kernels;
  progress(0.1, READING_PHOTO);
  // This request's pixels, in the kernels' memory from the decode to the encode; given back at
  // the end, so the next photo reuses the space.
  const decodedPixels = new KernelBuffer(kernels);
  const scaledPixels = new KernelBuffer(kernels);
  try {
    let raster: KernelRaster = decodePrimary(request, bytes, lib, { pixels: decodedPixels, onTrap: forgetLibheif });
    applyHeifColourIn(kernels, bytes, raster.pointer, raster.width * raster.height);
    progress(0.6);
    let scaled = false;
    if (request.maxPixels && raster.width * raster.height > request.maxPixels) {
      const fit = fitPixels(raster.width, raster.height, request.maxPixels);
      raster = boxDownscaleIn(kernels, raster, scaledPixels.reserve(fit.width * fit.height * 4), fit.width, fit.height);
      decodedPixels.release();
      scaled = true;
    }
    const { width, height } = raster;
    if (request.raw) {
      progress(1);
      // A copy of its own: the kernels' memory cannot be handed over.
      const rgba = kernels.bytes(raster.pointer, width * height * 4).slice().buffer;
      return { result: { rgba, width, height, scaled }, transfer: [rgba] };
    }
    // The program's own encoders report rows as they go; the surface encoder and libwebp say nothing until done.
    progress(0.7, writingFile(request.mime));
    const blob = await encodeRgba(kernels, raster, request.mime, request.quality, (q) => progress(0.7 + 0.3 * q));
    progress(1);
    return { result: { blob, width, height, scaled } };
  } finally {
    decodedPixels.release();
    scaledPixels.release();
  }
}

serveWorkerRequests(handle, undefined, { memoryBytes });
