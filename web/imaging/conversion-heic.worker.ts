// The HEIC/HEIF worker: libheif decodes the primary image, the kernels convert its colours to
// sRGB and scale it, and the worker's surface encoder, the program's own encoders or libwebp
// write the file.

// The glue is part of this file, not a chunk of its own: such a chunk imports its CommonJS helper
// back from this file, and the web view then evaluates the worker a second time, with a second
// libheif, kernels and pixel buffer beside the first.
import libheifFactory from "libheif-js/libheif-wasm/libheif.js";

import { fitPixels } from "./canvas";
import { encodeJpegRgba } from "./conversion-jpeg";
import { encodePngRgba } from "./conversion-png";
import { DAMAGED_DETAIL, invalidFileError, toolLoadError, tooLargeError } from "./errors";
import { heifColorTransform, isHeifTruncated } from "./heif-color";
import {
  NOT_HEIF_DETAIL,
  UNDECODABLE_DETAIL,
  WEBP_MAX_SIDE,
  WEBP_TOO_LARGE,
  type HeicMime,
  type HeicRequest,
} from "./heic-texts";
import { boxDownscale, flattenOnWhite, type Raster } from "./pixels";
import { vendorAssets } from "./vendor";
import { encodeWebpRgba } from "./webp";
import { installNetworkGuard, serveWorkerRequests, type HandlerContext, type HandlerResult } from "./worker";

installNetworkGuard({ sameOriginOnly: true });

interface HeifImage {
  get_width(): number;
  get_height(): number;
  is_primary(): boolean;
  display(target: { data: Uint8ClampedArray; width: number; height: number }, done: (result: unknown) => void): void;
  free(): void;
}
interface Libheif {
  HeifDecoder: new () => { decoder: number | null; decode(bytes: Uint8Array): HeifImage[] };
  heif_context_free(context: number): void;
}

let libheif: Promise<Libheif> | undefined;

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

// One picture's pixels at a time: a batch reuses the last picture's buffer instead of leaving a
// trail of 48 MB buffers for the collector. Pixels handed to the page are transferred, so those
// get a buffer of their own.
let reusable: ArrayBuffer | undefined;

function pixelBuffer(size: number, transferred: boolean): Uint8Array<ArrayBuffer> {
  if (transferred) return new Uint8Array(size);
  if (!reusable || reusable.byteLength < size) {
    reusable = undefined;
    reusable = new ArrayBuffer(size);
  }
  return new Uint8Array(reusable, 0, size);
}

async function decodePrimary(request: HeicRequest, bytes: Uint8Array, lib: Libheif): Promise<Raster> {
  const decoder = new lib.HeifDecoder();
  let images: HeifImage[] = [];
  try {
    try {
      images = decoder.decode(bytes);
    } catch (failure) {
      console.error("[heic worker] parse", failure);
      images = [];
    }
    if (images.length === 0) throw invalidFileError(request.name, NOT_HEIF_DETAIL);
    const image = images.find((i) => i.is_primary()) ?? images[0]!;
    const width = image.get_width();
    const height = image.get_height();
    if (!(width > 0 && height > 0)) throw invalidFileError(request.name);
    if (width * height > request.maxSourcePixels) throw tooLargeError(request.tooLargeMessage);
    const rgba = pixelBuffer(width * height * 4, request.raw === true && !(request.maxPixels && width * height > request.maxPixels));
    const decoded = await new Promise<boolean>((resolve) =>
      image.display({ data: new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.byteLength), width, height }, (result) =>
        resolve(Boolean(result)),
      ),
    );
    if (!decoded) throw invalidFileError(request.name, UNDECODABLE_DETAIL);
    return { width, height, rgba };
  } finally {
    for (const image of images) {
      try {
        image.free();
      } catch {
        // Freeing is best effort.
      }
    }
    try {
      if (decoder.decoder) lib.heif_context_free(decoder.decoder);
      decoder.decoder = null;
    } catch {
      // Freeing is best effort.
    }
  }
}

async function encodeOnSurface(raster: Raster, mime: HeicMime, quality?: number): Promise<Blob | undefined> {
  if (typeof OffscreenCanvas === "undefined") return undefined;
  const { width, height, rgba } = raster;
  let surface: OffscreenCanvas | undefined;
  try {
    surface = new OffscreenCanvas(width, height);
    const context = surface.getContext("2d", { willReadFrequently: true });
    if (!context) return undefined;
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

export async function encodeRgba(raster: Raster, mime: HeicMime, quality: number | undefined, onProgress: (q: number) => void): Promise<Blob> {
  if (mime === "image/jpeg") await flattenOnWhite(raster.rgba);
  const onSurface = await encodeOnSurface(raster, mime, quality);
  if (onSurface) return onSurface;
  const { width, height, rgba } = raster;
  if (mime === "image/jpeg") return encodeJpegRgba(rgba, width, height, { quality: quality ?? 0.92, onProgress });
  if (mime === "image/png") return encodePngRgba(rgba, width, height, { onProgress });
  if (width > WEBP_MAX_SIDE || height > WEBP_MAX_SIDE) throw tooLargeError(WEBP_TOO_LARGE);
  return encodeWebpRgba(rgba, width, height, quality ?? 0.92);
}

async function handle(payload: unknown, { progress }: HandlerContext): Promise<HandlerResult> {
  const request = payload as HeicRequest;
  const bytes = new Uint8Array(request.bytes);
  progress(0.02);
  if (isHeifTruncated(bytes)) throw invalidFileError(request.name, DAMAGED_DETAIL);
  const lib = await loadLibheif();
  progress(0.1);
  let raster = await decodePrimary(request, bytes, lib);
  const transform = await heifColorTransform(bytes);
  transform?.(raster.rgba);
  progress(0.6);
  let scaled = false;
  if (request.maxPixels && raster.width * raster.height > request.maxPixels) {
    const fit = fitPixels(raster.width, raster.height, request.maxPixels);
    raster = await boxDownscale(raster, fit.width, fit.height);
    scaled = true;
  }
  const { width, height } = raster;
  if (request.raw) {
    progress(1);
    const rgba = raster.rgba.buffer as ArrayBuffer;
    return { result: { rgba, width, height, scaled }, transfer: [rgba] };
  }
  progress(0.7);
  const blob = await encodeRgba(raster, request.mime, request.quality, (q) => progress(0.7 + 0.3 * q));
  progress(1);
  return { result: { blob, width, height, scaled } };
}

serveWorkerRequests(handle);
