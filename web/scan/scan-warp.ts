// Flattening one page: the projective warp of a quad onto a rectangle and the four scan
// filters. The per-pixel work runs in the scan kernels; this module moves pixels in and out.

import { bytesOf } from "../imaging/kernels";
import { scanKernels, type ScanKernels } from "./scan-kernels";

/** The four looks a flattened page can take. */
export type ScanFilter = "original" | "enhance" | "gray" | "bw";

export const DEGENERATE_QUAD = "degenerate quad";
const ROWS_PER_REPORT = 64;
const FILTER_CODES: Readonly<Record<string, number>> = { original: 0, enhance: 1, gray: 2, bw: 3 };

export interface WarpRequest {
  src: ArrayBuffer;
  sw: number;
  sh: number;
  quadPx: number[];
  dw: number;
  dh: number;
  filter: ScanFilter;
}

export interface WarpResult {
  /** The page's pixels from its start; the buffer may be longer (it can be the photo's). */
  data: ArrayBuffer;
  width: number;
  height: number;
}

export function homographyFromQuad(quadPx: readonly number[], dw: number, dh: number): number[] {
  const k = scanKernels();
  return k.run(() => {
    const input = k.putNumbers(quadPx.slice(0, 8));
    const out = k.answer.reserve(9 * 8);
    if (!k.exports.vs_homography(input, dw, dh, out)) throw new Error(DEGENERATE_QUAD);
    return [...k.answer.doubles(9)];
  });
}

/** The output pixels (dw x dh RGBA), row progress reported after every 64th row. */
export function warpPerspective(
  src: Uint8Array | Uint8ClampedArray,
  sw: number,
  sh: number,
  quadPx: readonly number[],
  dw: number,
  dh: number,
  onRow?: (fraction: number) => void,
): Uint8ClampedArray<ArrayBuffer> {
  const k = scanKernels();
  return k.run(() => {
    homographyFromQuad(quadPx, dw, dh);
    const out = new Uint8ClampedArray(dw * dh * 4);
    warpInBands(k, k.putSource(src), sw, sh, dw, dh, bytesOf(out), onRow);
    return out;
  });
}

/**
 * Warps band by band into a small block of the module's memory and copies each band out while
 * it is still in the cache; the module never holds the whole output.
 */
function warpInBands(
  k: ScanKernels,
  source: number,
  sw: number,
  sh: number,
  dw: number,
  dh: number,
  out: Uint8Array,
  onRow?: (fraction: number) => void,
): void {
  const rowBytes = dw * 4;
  const band = k.target.reserve(Math.min(dh, ROWS_PER_REPORT) * rowBytes);
  for (let j = 0; j < dh; j += ROWS_PER_REPORT) {
    const rows = Math.min(ROWS_PER_REPORT, dh - j);
    k.exports.vs_warp_rows(source, sw, sh, band, dw, dh, j, rows);
    out.set(k.target.bytes(rows * rowBytes), j * rowBytes);
    onRow?.(j / dh);
  }
}

/** In place. A value other than the four filters is taken as "gray". */
export function applyScanFilter(pixels: Uint8Array | Uint8ClampedArray, width: number, height: number, filter: string): void {
  if (filter === "original") return;
  const k = scanKernels();
  k.run(() => {
    const pointer = k.putSource(pixels);
    k.exports.vs_filter(pointer, width, height, FILTER_CODES[filter] ?? 2);
    bytesOf(pixels).set(k.source.bytes(width * height * 4));
  });
}

/** One request: warp (progress 0 to 0.7), filter, then 1; both buffers travel as transfers. */
export function handleWarp(request: WarpRequest, progress: (value: number) => void): WarpResult {
  const { sw, sh, quadPx, dw, dh, filter } = request;
  const k = scanKernels();
  return k.run(() => {
    homographyFromQuad(quadPx, dw, dh);
    const size = dw * dh * 4;
    const source = k.putSource(new Uint8Array(request.src, 0, sw * sh * 4));
    // Once the photo is in the module its buffer is free. Writing the page there spares the
    // first touch of a fresh one, which on some machines costs as much as the warp itself.
    const data = request.src.byteLength >= size ? request.src : new ArrayBuffer(size);
    const out = new Uint8Array(data, 0, size);
    if (filter === "original") {
      warpInBands(k, source, sw, sh, dw, dh, out, (r) => progress(0.7 * r));
    } else {
      // The filters need the whole page in the module.
      const target = k.target.reserve(size);
      for (let j = 0; j < dh; j += ROWS_PER_REPORT) {
        k.exports.vs_warp_rows(source, sw, sh, target + j * dw * 4, dw, dh, j, ROWS_PER_REPORT);
        progress((0.7 * j) / dh);
      }
      k.exports.vs_filter(target, dw, dh, FILTER_CODES[filter] ?? 2);
      out.set(k.target.bytes(size));
    }
    progress(1);
    return { data, width: dw, height: dh };
  });
}
