// The automatic guess of a page's four corners in a small photo (at most 420 px a side).

import { loadScanKernels, scanKernels } from "./scan-kernels";
import type { ScanQuad } from "./scan-quad";

/** Null when no page was found. Needs the scan kernels loaded (`loadScanKernels`). */
export function detectDocumentQuad(rgba: Uint8Array | Uint8ClampedArray, width: number, height: number): ScanQuad | null {
  const k = scanKernels();
  return k.run(() => {
    const source = k.putSource(rgba.subarray(0, width * height * 4));
    const out = k.answer.reserve(8 * 8);
    return k.exports.vs_detect_quad(source, width, height, out) ? [...k.answer.doubles(8)] : null;
  });
}

export { loadScanKernels };
