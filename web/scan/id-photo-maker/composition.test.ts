import { describe, expect, test } from "vitest";

import {
  boxMean,
  compositionNotes,
  cropWindow,
  guidedFilter,
  NOTE_ESTIMATED,
  NOTE_SOFT,
  NOTE_TIGHT,
  NOTE_TOP,
  normaliseIdPhotoOptions,
} from "./composition";
import { findFormat } from "./formats";

const plain = { background: "default", zoom: 1, dx: 0, dy: 0 };
const head = { eyeY: 500, centerX: 600, chinY: 640, crownY: 380 };

describe("ID-photo options and crop", () => {
  test.each([
    [{ zoom: 2 }, { zoom: 1.15 }],
    [{ background: "blue" }, { background: "default" }],
    [{ background: "#1B6DF4" }, { background: "#1B6DF4" }],
    [{ background: "keep" }, { background: "keep" }],
    [{ dy: -1, dx: "0.1" }, { dy: -0.15, dx: 0 }],
    [{ zoom: Number.NaN }, { zoom: 1 }],
  ])("%o reads as %o", (given, wanted) => {
    expect(normaliseIdPhotoOptions(given)).toMatchObject(wanted);
  });

  test("with an eye band the eyes land at its middle and the head fills the middle of its band", () => {
    const us = findFormat("us-2x2");
    const w = cropWindow(head, us, plain);
    const H = us.heightPx;
    expect((head.eyeY - w.top) * w.k).toBeCloseTo(0.375 * H, 6);
    expect(((head.chinY - head.crownY) * w.k) / H).toBeCloseTo(0.595, 6);
    expect((head.centerX - w.left) * w.k).toBeCloseTo(us.widthPx / 2, 6);
    // A tall head would touch the top: at least 3 % of the height stays above it.
    const tall = { ...head, crownY: 200, chinY: 560 };
    const t = cropWindow(tall, us, plain);
    expect((tall.crownY - t.top) * t.k).toBeCloseTo(0.03 * H, 6);
  });

  test("without an eye band 42 % of the space the head leaves lies above it; steps shift and scale", () => {
    const schengen = findFormat("schengen");
    const H = schengen.heightPx;
    const w = cropWindow(head, schengen, plain);
    const t = (0.711 + 0.8) / 2;
    expect((head.crownY - w.top) * w.k).toBeCloseTo((1 - t) * 0.42 * H, 6);
    const moved = cropWindow(head, schengen, { ...plain, dy: 0.1, dx: -0.1, zoom: 1.1 });
    const k = moved.k;
    expect(k / w.k).toBeCloseTo(1.1, 6);
    expect((head.crownY - moved.top) * k).toBeCloseTo((1 - t * 1.1) * 0.42 * H + 0.1 * H, 6);
    expect((head.centerX - moved.left) * k).toBeCloseTo(schengen.widthPx / 2 - 0.1 * schengen.widthPx, 6);
  });

  test("notes: soft, cropped close, little space above, estimated top, in that order", () => {
    expect(compositionNotes({ left: -10, top: -10, width: 100, height: 100, k: 2 }, 80, 80, false)).toEqual([NOTE_SOFT, NOTE_TIGHT, NOTE_TOP, NOTE_ESTIMATED]);
    expect(compositionNotes({ left: 0, top: -2, width: 100, height: 100, k: 1 }, 100, 104, true)).toEqual([]);
  });
});

describe("filters", () => {
  test("box means clip at the borders", () => {
    const v = [1, 2, 3, 4, 5, 6];
    // 3 x 2, radius 1: every window is clipped.
    expect([...boxMean(v, 3, 2, 1)]).toEqual([3, 3.5, 4, 3, 3.5, 4]);
  });
  test("the guided filter keeps an edge of the guide that the input shares, and smooths a flat guide", () => {
    const w = 20;
    const h = 4;
    const guide = new Uint8Array(w * h * 4);
    const input = new Float64Array(w * h);
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        const on = x >= 10;
        guide.fill(on ? 255 : 0, (y * w + x) * 4, (y * w + x) * 4 + 3);
        input[y * w + x] = on ? 1 : 0;
      }
    }
    const q = guidedFilter(guide, input, w, h, 3, 0.0004);
    expect(q[9]!).toBeCloseTo(0, 2);
    expect(q[10]!).toBeCloseTo(1, 2);
    const flat = guidedFilter(new Uint8Array(w * h * 4).fill(128), input, w, h, 3, 0.0004);
    expect(flat[10]!).toBeGreaterThan(0.4);
    expect(flat[10]!).toBeLessThan(0.9);
  });
});
