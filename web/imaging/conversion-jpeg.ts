// The program's own baseline JPEG writer over RGBA pixels (the HEIC/HEIF worker's fallback).

import { throwIfAborted } from "../toolkit/errors";
import { loadKernels, type Kernels } from "./kernels";

export const DEFAULT_JPEG_QUALITY = 0.92;
const ROWS_PER_STEP = 16;

export interface JpegOptions {
  quality?: number;
  onProgress?: (fraction: number) => void;
  signal?: AbortSignal;
}

export async function encodeJpegRgba(pixels: Uint8Array | Uint8ClampedArray, width: number, height: number, options: JpegOptions = {}): Promise<Blob> {
  if (!(width >= 1 && width <= 65535 && height >= 1 && height <= 65535)) throw new RangeError("JPEG size out of range");
  const kernels = await loadKernels();
  const source = kernels.run(() => kernels.input.write(new Uint8Array(pixels.buffer, pixels.byteOffset, width * height * 4)));
  return encodeJpegAt(kernels, source, width, height, options);
}

/** The same for pixels already in the kernels' memory, at `source`. */
export function encodeJpegAt(kernels: Kernels, source: number, width: number, height: number, options: JpegOptions = {}): Blob {
  if (!(width >= 1 && width <= 65535 && height >= 1 && height <= 65535)) throw new RangeError("JPEG size out of range");
  const { exports } = kernels;
  return kernels.run(() => {
    exports.vk_jpeg_begin(source, width, height, options.quality ?? DEFAULT_JPEG_QUALITY);
    const total = exports.vk_jpeg_total_rows();
    for (let done = 0; done < total; ) {
      throwIfAborted(options.signal);
      done = exports.vk_jpeg_rows(ROWS_PER_STEP);
      options.onProgress?.(done / total);
    }
    const size = exports.vk_jpeg_finish();
    const blob = new Blob([kernels.bytes(exports.vk_jpeg_data(), size).slice()], { type: "image/jpeg" });
    exports.vk_jpeg_release();
    return blob;
  });
}
