// libwebp (wasm): the WebP encoder where the web view has none, and the decoder for the WebP files
// that the web view's own decoder refuses; one remembered module of each per scope, whose heap
// every use of that scope reuses.

import { toolLoadError } from "../toolkit/errors";
import { vendorAssets } from "./vendor";

interface WebpModule {
  /** A view of the encoder's whole memory (replaced when it grows). */
  HEAPU8?: Uint8Array;
  encode(data: Uint8Array | Uint8ClampedArray, width: number, height: number, options: object): Uint8Array | null;
}

export interface WebpEncoder {
  module: WebpModule;
  defaults: object;
}

let loading: Promise<WebpEncoder> | undefined;

export function loadWebpEncoder(): Promise<WebpEncoder> {
  loading ??= (async () => {
    const [{ init }, { defaultOptions }] = await Promise.all([import("@jsquash/webp/encode"), import("@jsquash/webp/meta")]);
    const module = (await init({ locateFile: (file: string) => vendorAssets.jsquashWebp(file) })) as unknown as WebpModule;
    return { module, defaults: defaultOptions };
  })().catch((failure: unknown) => {
    console.error("[engine] webp encoder", failure);
    loading = undefined;
    throw toolLoadError();
  });
  return loading;
}

/** Encodes RGBA pixels as lossy WebP at quality 0..1 (0.92 when none), all other settings libwebp's own. */
export async function encodeWebpRgba(rgba: Uint8Array | Uint8ClampedArray, width: number, height: number, quality?: number): Promise<Blob> {
  const encoder = await loadWebpEncoder();
  return encodeWebpWith(encoder, rgba, width, height, quality);
}

/** The same with a loaded encoder, at once: `rgba` may be a view that only holds until the next wait. */
export function encodeWebpWith(
  { module, defaults }: WebpEncoder,
  rgba: Uint8Array | Uint8ClampedArray,
  width: number,
  height: number,
  quality?: number,
): Blob {
  const q = Math.round(Math.min(1, Math.max(0, quality ?? 0.92)) * 100);
  const encoded = module.encode(rgba, width, height, { ...defaults, quality: q });
  if (!encoded) throw new Error("WebP encoding failed");
  return new Blob([encoded as Uint8Array<ArrayBuffer>], { type: "image/webp" });
}

interface WebpDecoderModule {
  decode(data: Uint8Array): ImageData | null;
}

let decoderLoading: Promise<WebpDecoderModule> | undefined;

export function loadWebpDecoder(): Promise<WebpDecoderModule> {
  decoderLoading ??= (async () => {
    const { default: factory } = await import("@jsquash/webp/codec/dec/webp_dec.js");
    return (await factory({ noInitialRun: true, locateFile: (file: string) => vendorAssets.jsquashWebp(file) })) as WebpDecoderModule;
  })().catch((failure: unknown) => {
    console.error("[engine] webp decoder", failure);
    decoderLoading = undefined;
    throw toolLoadError();
  });
  return decoderLoading;
}

/** The picture of a WebP file as libwebp reads it (RGBA, not premultiplied), or none when it cannot. */
export async function decodeWebpPixels(bytes: Uint8Array): Promise<ImageData | undefined> {
  const decoder = await loadWebpDecoder();
  const pixels = decoder.decode(bytes);
  return pixels && pixels.width > 0 && pixels.height > 0 ? pixels : undefined;
}
