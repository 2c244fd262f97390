// Whole-picture pixel operations of the HEIC/HEIF worker, on Raster bytes through the kernels.

import { loadKernels, type Kernels } from "./kernels";

export interface Raster {
  width: number;
  height: number;
  rgba: Uint8Array<ArrayBuffer>;
}

/** A picture whose pixels are in the kernels' memory, at `pointer`. */
export interface KernelRaster {
  width: number;
  height: number;
  pointer: number;
}

/** Alpha-weighted box average down to width x height; a new buffer. */
export async function boxDownscale(source: Raster, width: number, height: number): Promise<Raster> {
  const kernels = await loadKernels();
  return kernels.run(() => {
    const src = kernels.input.write(source.rgba);
    const dst = kernels.output.reserve(width * height * 4);
    kernels.exports.vk_box_downscale(src, source.width, source.height, dst, width, height);
    return { width, height, rgba: kernels.bytes(dst, width * height * 4).slice() };
  });
}

/** The same, from and to the kernels' memory; `dst` must hold width x height pixels. */
export function boxDownscaleIn(kernels: Kernels, source: KernelRaster, dst: number, width: number, height: number): KernelRaster {
  kernels.run(() => kernels.exports.vk_box_downscale(source.pointer, source.width, source.height, dst, width, height));
  return { width, height, pointer: dst };
}

/** Puts every pixel that is not opaque on white, in place in the kernels' memory. */
export function flattenOnWhite(kernels: Kernels, raster: KernelRaster): void {
  kernels.run(() => kernels.exports.vk_flatten_on_white(raster.pointer, raster.width * raster.height));
}
