import { describe, expect, test } from "vitest";

import { measureHead, tileStarts } from "./face";

describe("head measures", () => {
  const mw = 64;
  const mh = 64;
  const maskWithTop = (topRow: number) => {
    const m = new Float32Array(mw * mh);
    for (let y = topRow; y < mh; y++) for (let x = 16; x < 48; x++) m[y * mw + x] = 1;
    return m;
  };
  const eye = { x: 320, y: 300 };
  test.each([
    // mouth 60 below the eyes: chin at 1.55..1.85 R, clamped by the face box's bottom.
    ["measured in the mask", 15, 390, { chinY: 393, crownY: 155, crownMeasured: true }],
    ["too low: the 0.75 V floor", 27, 420, { chinY: 411, crownY: 300 - 0.75 * 111, crownMeasured: false }],
    ["too high: the estimate", 0, 500, { chinY: 411, crownY: 300 - 1.12 * 111, crownMeasured: false }],
  ])("%s", (_name, topRow, faceBottom, wanted) => {
    const got = measureHead(maskWithTop(topRow), mw, mh, 640, 640, eye, 360, faceBottom, 200);
    expect(got.chinY).toBeCloseTo(wanted.chinY, 6);
    expect(got.crownY).toBeCloseTo(wanted.crownY, 6);
    expect(got.crownMeasured).toBe(wanted.crownMeasured);
  });
  test("tile starts stride half a tile and end flush with the edge", () => {
    expect(tileStarts(1000, 400)).toEqual([0, 200, 400, 600]);
    expect(tileStarts(900, 400)).toEqual([0, 200, 400, 500]);
    expect(tileStarts(400, 400)).toEqual([0]);
  });
});
