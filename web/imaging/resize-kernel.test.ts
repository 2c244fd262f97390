// The imaging kernels' mks2013 resize, as the web view runs it (the WebAssembly build), against
// pica's own arithmetic on the same pixels: the pictures the resize tools made stay the same.
import { existsSync, readFileSync } from "node:fs";

import pica from "pica";
import { describe, expect, it } from "vitest";

import { instantiateKernels, type Kernels } from "./kernels";

const wasmFile = `${process.env.VORN_KERNELS_DIR ?? new URL("../../build-test/web-kernels", import.meta.url).pathname}/imaging-kernels.wasm`;

let seed = 7;
const random = () => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32;

function picture(width: number, height: number, kind: "photo" | "edges" | "clear"): Uint8Array {
  const px = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      if (kind === "edges") {
        // Black and white stripes: the filter's negative lobes reach their extremes.
        const v = (x >> 1) % 2 === (y >> 2) % 2 ? 255 : 0;
        px.set([v, 255 - v, v, 255], i);
      } else {
        px.set([(x * 3 + y) & 255, (x * y) & 255, Math.floor(random() * 256), 255], i);
        if (kind === "clear") px[i + 3] = (x + 2 * y) % 5 === 0 ? 0 : Math.floor(random() * 256);
      }
    }
  }
  return px;
}

function kernelResize(k: Kernels, src: Uint8Array, w: number, h: number, tw: number, th: number, band: number): Uint8Array {
  const e = k.exports;
  const opaque = src.every((v, i) => i % 4 !== 3 || v === 255);
  const out = k.output.reserve(tw * th * 4);
  e.vk_resize_begin(w, h, tw, th, opaque ? 1 : 0, band, out, 0, th);
  let written = 0;
  for (let first = 0; first < h; first += band) {
    const count = Math.min(band, h - first);
    const pointer = k.input.write(src.subarray(first * w * 4, (first + count) * w * 4));
    written = e.vk_resize_rows(pointer, first, count);
  }
  e.vk_resize_end();
  expect(written).toBe(th);
  return k.bytes(out, tw * th * 4).slice();
}

describe.skipIf(!existsSync(wasmFile))("the kernels' mks2013 resize", () => {
  const k = existsSync(wasmFile) ? instantiateKernels(new WebAssembly.Module(readFileSync(wasmFile))) : undefined;
  const reference = pica({ features: ["js"] });

  it.each([
    { case: "a photo to 40 %", w: 400, h: 300, tw: 160, th: 120, kind: "photo", band: 64 },
    { case: "odd sides, one band", w: 333, h: 257, tw: 101, th: 77, kind: "photo", band: 256 },
    { case: "stripes to 30 %", w: 240, h: 180, tw: 72, th: 54, kind: "edges", band: 32 },
    { case: "transparency", w: 200, h: 150, tw: 90, th: 70, kind: "clear", band: 48 },
    { case: "narrower, taller", w: 300, h: 100, tw: 120, th: 180, kind: "photo", band: 16 },
    { case: "strong shrinking (filters of more than 64 taps)", w: 2000, h: 120, tw: 25, th: 3, kind: "photo", band: 40 },
    { case: "tiny outputs (the rounding tap falls inside the filter)", w: 37, h: 29, tw: 3, th: 2, kind: "clear", band: 7 },
    { case: "to one pixel", w: 50, h: 40, tw: 1, th: 1, kind: "photo", band: 40 },
  ] as const)("$case: the same bytes as pica", async ({ w, h, tw, th, kind, band }) => {
    const src = picture(w, h, kind);
    const expected = await reference.resizeBuffer({ src, width: w, height: h, toWidth: tw, toHeight: th, filter: "mks2013" });
    const got = kernelResize(k!, src, w, h, tw, th, band);
    let differing = 0;
    for (let i = 0; i < got.length; i++) if (got[i] !== expected[i]) differing++;
    expect(expected.length).toBe(tw * th * 4);
    expect(differing).toBe(0);
  });

  it("a band out of order is refused", () => {
    const e = k!.exports;
    const out = k!.output.reserve(10 * 10 * 4);
    e.vk_resize_begin(20, 20, 10, 10, 1, 10, out, 0, 10);
    const pointer = k!.input.write(picture(20, 10, "photo"));
    expect(e.vk_resize_rows(pointer, 10, 10)).toBe(0);
    e.vk_resize_end();
  });
});
