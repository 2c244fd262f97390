// libwebp (wasm), the WebP encoder where the web view has none; one remembered load per scope.

import { toolLoadError } from "./errors";
import { vendorAssets } from "./vendor";

type WebpEncode = (image: { data: Uint8ClampedArray; width: number; height: number }, options: { quality: number }) => Promise<ArrayBuffer>;

let loading: Promise<WebpEncode> | undefined;

export function loadWebpEncoder(): Promise<WebpEncode> {
  loading ??= (async () => {
    const module = await import("@jsquash/webp/encode");
    await module.init({ locateFile: (file: string) => vendorAssets.jsquashWebp(file) });
    return module.default as unknown as WebpEncode;
  })().catch((failure: unknown) => {
    console.error("[engine] webp encoder", failure);
    loading = undefined;
    throw toolLoadError();
  });
  return loading;
}

/** Encodes RGBA pixels as lossy WebP at quality 0..1 (0.92 when none), all other settings libwebp's own. */
export async function encodeWebpRgba(rgba: Uint8Array | Uint8ClampedArray, width: number, height: number, quality?: number): Promise<Blob> {
  const encode = await loadWebpEncoder();
  const q = Math.round(Math.min(1, Math.max(0, quality ?? 0.92)) * 100);
  const data = rgba instanceof Uint8ClampedArray ? rgba : new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.byteLength);
  const encoded = await encode({ data, width, height }, { quality: q });
  return new Blob([encoded], { type: "image/webp" });
}
