// The imaging kernels' mks2013 resize, as the web view runs it (the WebAssembly build), against
// pica's own arithmetic on the same pixels: the pictures the resize tools made stay the same.
import { existsSync, readFileSync } from "node:fs";

import pica from "pica";
import { describe, expect, it } from "vitest";

import { instantiateKernels, type Kernels } from "./kernels";
import {
  planStrips,
  resizeThroughWorkers,
  StripWorker,
  swapRedAndBlue,
  type FrameRows,
  type ResizeShape,
  type StripCaller,
  type StripReply,
  type StripRequest,
} from "./resize-strips";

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

// A strip worker in this scope, its requests and replies cloned as messages are, buffers moved
// (the module and a frame are handed over as they are).
function workerInPlace(): StripCaller {
  const state = new StripWorker(instantiateKernels);
  return {
    call: async <R>(request: StripRequest, { transfer = [] }: { transfer?: Transferable[] }) => {
      const { module, frame, ...rest } = request as Partial<Extract<StripRequest, { op: "frame" }>>;
      const sent = structuredClone(rest, { transfer: transfer as Transferable[] });
      await Promise.resolve();
      const { reply, transfer: back = [] } = await state.handle({ ...sent, module, frame } as StripRequest);
      return structuredClone(reply, { transfer: back as Transferable[] }) as R;
    },
  };
}

// A frame of an RGBA picture whose rows come out in BGRA order, as the web view's do.
function bgraFrame(src: Uint8Array, w: number): FrameRows & { closed: number } {
  const bgra = src.slice();
  swapRedAndBlue(bgra);
  return {
    closed: 0,
    copyTo: async (destination, { rect }) => destination.set(bgra.subarray(rect.y * w * 4, (rect.y + rect.height) * w * 4)),
    close() {
      this.closed++;
    },
  };
}

describe.skipIf(!existsSync(wasmFile))("the kernels' mks2013 resize", () => {
  const module = existsSync(wasmFile) ? new WebAssembly.Module(readFileSync(wasmFile)) : undefined;
  const k = module ? instantiateKernels(module) : undefined;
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

  it.each([
    { case: "a photo in strips of about a band", w: 300, h: 1100, tw: 120, th: 440, kind: "photo", band: 64, workers: 3 },
    { case: "transparency, found after the plain path began", w: 200, h: 600, tw: 90, th: 250, kind: "clear", band: 48, workers: 2 },
    { case: "filters reaching over several bands", w: 40, h: 2000, tw: 20, th: 9, kind: "photo", band: 32, workers: 4 },
    { case: "enlarging", w: 60, h: 200, tw: 90, th: 333, kind: "edges", band: 16, workers: 3 },
  ] as const)("$case, through $workers workers: the same bytes as pica", async ({ w, h, tw, th, kind, band, workers }) => {
    const src = picture(w, h, kind);
    if (kind === "clear") src.fill(255, 0, (h - 10) * w * 4);
    const shape: ResizeShape = { sourceWidth: w, sourceHeight: h, width: tw, height: th, maxBand: band };
    const strips = planStrips(k!, shape);
    expect(strips.length).toBeGreaterThan(1);
    const callers = Array.from({ length: workers }, workerInPlace);
    const readBand = (first: number, count: number) => src.slice(first * w * 4, (first + count) * w * 4);
    const opaque = kind !== "clear";
    const run = { workers: callers, module: module!, shape, strips, readBand, pause: () => Promise.resolve() };
    const parts = (await resizeThroughWorkers(run, true)) ?? (await resizeThroughWorkers(run, false));
    expect(parts === undefined).toBe(false);
    const got = new Uint8Array(tw * th * 4);
    strips.forEach((strip, i) => got.set(parts![i]!, strip.firstOut * tw * 4));
    const expected = await reference.resizeBuffer({ src, width: w, height: h, toWidth: tw, toHeight: th, filter: "mks2013" });
    expect(got.every((v, i) => v === expected[i])).toBe(true);
    expect(got.some((v, i) => i % 4 === 3 && v !== 255)).toBe(!opaque);
  });

  it.each([
    { case: "an opaque photo", kind: "photo", back: "its strip's pixels" },
    { case: "a picture with transparency", kind: "clear", back: "that it is not opaque" },
  ] as const)("$case read from a frame, a strip a worker: each tells $back", async ({ kind }) => {
    const [w, h, tw, th] = [300, 700, 120, 280];
    const src = picture(w, h, kind);
    const shape: ResizeShape = { sourceWidth: w, sourceHeight: h, width: tw, height: th, maxBand: 64 };
    const strips = planStrips(k!, shape, 3);
    expect(strips.length).toBe(3);
    const frames = strips.map(() => bgraFrame(src, w));
    const replies = await Promise.all(
      strips.map((strip, i) => workerInPlace().call<StripReply>({ op: "frame", module: module!, shape, strip, frame: frames[i]!, bgra: true }, {})),
    );
    expect(frames.map((frame) => frame.closed)).toEqual([1, 1, 1]);
    if (kind === "clear") {
      expect(replies.every((reply) => reply?.transparent)).toBe(true);
      return;
    }
    const got = new Uint8Array(tw * th * 4);
    strips.forEach((strip, i) => got.set(new Uint8Array(replies[i]!.rows!), strip.firstOut * tw * 4));
    const expected = await reference.resizeBuffer({ src, width: w, height: h, toWidth: tw, toHeight: th, filter: "mks2013" });
    expect(got.every((v, i) => v === expected[i])).toBe(true);
  });

  it("strips cover the output in order, and no source row is read by more than two of them", () => {
    for (const [h, th, band] of [[3000, 1200, 256], [2000, 9, 32], [100, 700, 16], [5000, 5, 256]] as const) {
      const strips = planStrips(k!, { sourceWidth: 10, sourceHeight: h, width: 10, height: th, maxBand: band });
      expect(strips[0]!.firstOut).toBe(0);
      expect(strips.at(-1)!.endOut).toBe(th);
      strips.forEach((strip, i) => {
        expect(strip.endOut).toBeGreaterThan(strip.firstOut);
        if (i > 0) expect(strip.firstOut).toBe(strips[i - 1]!.endOut);
        if (i > 1) expect(strip.firstSource).toBeGreaterThanOrEqual(strips[i - 2]!.endSource);
      });
    }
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
