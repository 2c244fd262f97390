// Whole-picture pixel operations of the HEIC/HEIF worker, on pixels in the kernels' memory.

import type { Kernels } from "./kernels";

/** A picture whose pixels are in the kernels' memory, at `pointer`. */
export interface KernelRaster {
  width: number;
  height: number;
  pointer: number;
}

/** Alpha-weighted box average down to width x height, from and to the kernels' memory; `dst` must hold width x height pixels. */
export function boxDownscaleIn(kernels: Kernels, source: KernelRaster, dst: number, width: number, height: number): KernelRaster {
  kernels.run(() => kernels.exports.vk_box_downscale(source.pointer, source.width, source.height, dst, width, height));
  return { width, height, pointer: dst };
}

/** Puts every pixel that is not opaque on white, in place in the kernels' memory. */
export function flattenOnWhite(kernels: Kernels, raster: KernelRaster): void {
  kernels.run(() => kernels.exports.vk_flatten_on_white(raster.pointer, raster.width * raster.height));
}
