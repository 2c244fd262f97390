// own-modules: it mocks modules.
// The warp as the web view runs it (the WebAssembly build, whose vector paths differ from the
// native ones) against the per-pixel arithmetic written out plainly in doubles.
import { existsSync, readFileSync } from "node:fs";

import { describe, expect, it, vi } from "vitest";

import { instantiateScanKernels, loadScanKernels, type ScanKernels } from "./scan-kernels";
import { applyScanFilter, handleWarp, warpPerspective } from "./scan-warp";

const { wasmFile } = vi.hoisted(() => ({
  wasmFile: `${process.env.VORN_KERNELS_DIR ?? new URL("../../build-test/web-kernels", import.meta.url).pathname}/scan-kernels.wasm`,
}));

// The worker's loader reads the built module from disk here.
vi.mock("../imaging/kernels", async (original) => ({
  ...(await original<typeof import("../imaging/kernels")>()),
  fetchKernelModule: async () => new WebAssembly.Module((await import("node:fs")).readFileSync(wasmFile)),
}));

function plainWarp(src: Uint8Array, sw: number, sh: number, h: Float64Array, dw: number, dh: number): Uint8Array {
  const out = new Uint8Array(dw * dh * 4);
  for (let j = 0; j < dh; j++) {
    const Y = j + 0.5;
    let nx = h[0]! * 0.5 + h[1]! * Y + h[2]!;
    let ny = h[3]! * 0.5 + h[4]! * Y + h[5]!;
    let nw = h[6]! * 0.5 + h[7]! * Y + h[8]!;
    for (let i = 0; i < dw; i++, nx += h[0]!, ny += h[3]!, nw += h[6]!) {
      const o = (j * dw + i) * 4;
      const p = nx / nw - 0.5;
      const q = ny / nw - 0.5;
      out[o + 3] = 255;
      if (p < -0.5 || q < -0.5 || p > sw - 0.5 || q > sh - 0.5) {
        out[o] = out[o + 1] = out[o + 2] = 255;
        continue;
      }
      const pc = Math.min(Math.max(p, 0), sw - 1);
      const qc = Math.min(Math.max(q, 0), sh - 1);
      const x0 = Math.floor(pc);
      const y0 = Math.floor(qc);
      const x1 = Math.min(x0 + 1, sw - 1);
      const y1 = Math.min(y0 + 1, sh - 1);
      const fx = pc - x0;
      const fy = qc - y0;
      for (let k = 0; k < 3; k++) {
        const v =
          (1 - fx) * (1 - fy) * src[(y0 * sw + x0) * 4 + k]! +
          fx * (1 - fy) * src[(y0 * sw + x1) * 4 + k]! +
          (1 - fx) * fy * src[(y1 * sw + x0) * 4 + k]! +
          fx * fy * src[(y1 * sw + x1) * 4 + k]!;
        out[o + k] = Math.min(255, Math.max(0, Math.floor(v + 0.5)));
      }
    }
  }
  return out;
}

function kernelWarp(k: ScanKernels, src: Uint8Array, sw: number, sh: number, quad: number[], dw: number, dh: number) {
  const e = k.exports;
  const quadAt = k.putNumbers(quad);
  const hAt = k.answer.reserve(9 * 8);
  expect(e.vs_homography(quadAt, dw, dh, hAt)).toBe(1);
  const h = k.answer.doubles(9).slice();
  const srcAt = k.putSource(src);
  // Bands of 64 rows, each written from the start of the same block, as the wrappers do.
  const band = k.target.reserve(Math.min(64, dh) * dw * 4);
  const out = new Uint8Array(dw * dh * 4);
  for (let j = 0; j < dh; j += 64) {
    const rows = Math.min(64, dh - j);
    e.vs_warp_rows(srcAt, sw, sh, band, dw, dh, j, rows);
    out.set(k.target.bytes(rows * dw * 4), j * dw * 4);
  }
  return { out, h };
}

describe.skipIf(!existsSync(wasmFile))("the WebAssembly warp", () => {
  const k = existsSync(wasmFile) ? instantiateScanKernels(new WebAssembly.Module(readFileSync(wasmFile))) : undefined;
  let seed = 14;
  const random = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32);
  const image = (sw: number, sh: number, levels: number, ramp: boolean) => {
    const src = new Uint8Array(sw * sh * 4);
    for (let i = 0; i < src.length; i++) {
      const px = i >> 2;
      src[i] = ramp ? ((px % sw) * 3 + Math.floor(px / sw) * 5 + (i % 4) * 40) % 256 : Math.floor(random() * levels);
    }
    return src;
  };

  // Few levels, ramps and enlargements by 3, 5 or 6 (weights in sixths, fifths) put blends on or
  // a hair off the rounding steps;
  // corners beyond the edges take the white and clamped paths.
  it.each([
    ["random quads over noise", 60, false],
    ["aligned enlargements", 24, true],
  ])("matches the plain arithmetic bit for bit: %s", (_name, count, aligned) => {
    for (let n = 0; n < count; n++) {
      const sw = 2 + Math.floor(random() * 70);
      const sh = 2 + Math.floor(random() * 70);
      const src = image(sw, sh, n % 3 === 0 ? 2 : 256, n % 2 === 0);
      let quad: number[];
      let dw: number;
      let dh: number;
      if (aligned) {
        const scale = [3, 5, 6][n % 3]!;
        [dw, dh] = [sw * scale, sh * scale];
        quad = [0, 0, sw, 0, sw, sh, 0, sh];
      } else {
        dw = 1 + Math.floor(random() * 150);
        dh = 1 + Math.floor(random() * 150);
        const corners = [0, 0, 1, 0, 1, 1, 0, 1];
        quad = corners.map((c, i) => (c + (random() - 0.5) * 0.6) * (i % 2 ? sh : sw));
      }
      const { out, h } = kernelWarp(k!, src, sw, sh, quad, dw, dh);
      const plain = plainWarp(src, sw, sh, h, dw, dh);
      const first = out.findIndex((v, i) => v !== plain[i]);
      expect(first, `case ${n}: ${sw}x${sh} -> ${dw}x${dh}`).toBe(-1);
    }
  });

  // A worker request may write the page over the photo it was sent, once the photo is in the
  // module; a page larger than the photo gets a buffer of its own.
  it.each([
    ["smaller page, original", 30, 20, "original"],
    ["smaller page, filtered", 30, 20, "bw"],
    ["larger page", 90, 70, "original"],
  ] as const)("answers a worker request with the warped page: %s", async (_name, dw, dh, filter) => {
    await loadScanKernels();
    const [sw, sh] = [40, 30];
    const src = image(sw, sh, 256, false);
    const quad = [3, 2, 37, 4, 36, 28, 1, 27];
    const expected = warpPerspective(src, sw, sh, quad, dw, dh);
    if (filter !== "original") applyScanFilter(expected, dw, dh, filter);
    const sent = src.slice().buffer;
    const result = handleWarp({ src: sent, sw, sh, quadPx: quad, dw, dh, filter }, () => {});
    expect(result.data === sent).toBe(dw * dh * 4 <= sent.byteLength);
    expect(new Uint8Array(result.data, 0, dw * dh * 4)).toEqual(new Uint8Array(expected.buffer));
  });
});
