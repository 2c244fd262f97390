import { describe, expect, test } from "vitest";

import { greyRegion, measureEyeRoll, type Point } from "./eye-roll";

const SIZE = 360;
const EYE_GAP = 90;
const deg = (r: number) => (r * 180) / Math.PI;
const rad = (d: number) => (d * Math.PI) / 180;

/**
 * A drawn face's eye region turned by `roll` about the middle: almond eyes with irises looking
 * `gaze` px to the side (both the same way, as real eyes do), brows, and a fine skin texture.
 */
function face(roll: number, gaze = 0, scramble = false): Uint8ClampedArray {
  const rgba = new Uint8ClampedArray(SIZE * SIZE * 4);
  const c = SIZE / 2;
  const cos = Math.cos(roll);
  const sin = Math.sin(roll);
  let seed = 7;
  const random = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);
  for (let y = 0; y < SIZE; y++) {
    for (let x = 0; x < SIZE; x++) {
      // Into the face's own frame: eyes at (+-EYE_GAP / 2, 0).
      const u = cos * (x - c) + sin * (y - c);
      const v = -sin * (x - c) + cos * (y - c);
      let grey = 190 + 6 * Math.sin(u * 0.9) * Math.sin(v * 1.3);
      if (scramble) grey = 60 + 140 * random();
      else {
        for (const side of [-1, 1]) {
          const ex = u - side * (EYE_GAP / 2);
          if ((ex / 22) ** 2 + (v / 9) ** 2 < 1) grey = 235;
          if (Math.hypot(ex - gaze, v) < 8) grey = 70;
          if (Math.hypot(ex - gaze, v) < 3.5) grey = 20;
          const bx = ex + side * 4;
          if ((bx / 26) ** 2 + ((v + 24 - 0.012 * bx * bx) / 4) ** 2 < 1) grey = 95;
        }
      }
      const i = (y * SIZE + x) * 4;
      rgba[i] = rgba[i + 1] = rgba[i + 2] = grey;
      rgba[i + 3] = 255;
    }
  }
  return rgba;
}

function eyes(roll: number): [Point, Point] {
  const c = SIZE / 2;
  const h = EYE_GAP / 2;
  return [
    { x: c - Math.cos(roll) * h, y: c - Math.sin(roll) * h },
    { x: c + Math.cos(roll) * h, y: c + Math.sin(roll) * h },
  ];
}

describe("the eye line measured in the picture", () => {
  // The detector's keypoints are off by some pixels each: here up to 8 degrees of roll.
  test.each([
    ["level, keypoints 7 degrees off", 0, [0, -5], [2, 6], 0],
    ["5 degrees, keypoints level", 5, [0, 4], [0, -4], 0],
    ["-12 degrees, keypoints 8 degrees too little", -12, [3, -6], [-2, 6], 0],
    ["20 degrees", 20, [-4, 3], [3, -3], 0],
    ["-10 degrees, keypoints 10 degrees too much", -10, [0, -8], [0, 8], 0],
    ["eyes looking aside", 3, [2, 2], [1, -3], 5],
  ])("%s", (_name, rollDegrees, leftError, rightError, gaze) => {
    const roll = rad(rollDegrees);
    const [l, r] = eyes(roll);
    const left = { x: l.x + leftError[0]!, y: l.y + leftError[1]! };
    const right = { x: r.x + rightError[0]!, y: r.y + rightError[1]! };
    const region = greyRegion(face(roll, gaze), SIZE, SIZE, 0, 0);
    const got = measureEyeRoll(region, left, right);
    expect(got).not.toBeNull();
    expect(Math.abs(deg(got!.roll) - rollDegrees)).toBeLessThan(0.3);
  });

  test("the same measure on a copy at a quarter of the size, from a region that starts inside it", () => {
    const roll = rad(-7);
    const [l, r] = eyes(roll);
    // Pixels (60, 80) to (300, 280) of the picture, averaged 2 x 2.
    const full = face(roll);
    const crop = new Uint8ClampedArray(240 * 200 * 4);
    for (let y = 0; y < 200; y++) crop.set(full.subarray(((y + 80) * SIZE + 60) * 4, ((y + 80) * SIZE + 300) * 4), y * 240 * 4);
    const region = greyRegion(crop, 240, 200, 60, 80, 2);
    const half = (p: Point) => ({ x: p.x / 2, y: (p.y + 3) / 2 });
    const got = measureEyeRoll(region, half(l), half(r));
    expect(Math.abs(deg(got!.roll) + 7)).toBeLessThan(0.4);
  });

  test.each([
    ["a picture without eyes", face(0, 0, true)],
    ["a plain picture", new Uint8ClampedArray(SIZE * SIZE * 4).fill(128)],
  ])("%s gives no measure", (_name, rgba) => {
    const [l, r] = eyes(0);
    expect(measureEyeRoll(greyRegion(rgba, SIZE, SIZE, 0, 0), l, r)).toBeNull();
  });

  test("eyes closer than 8 px give no measure", () => {
    expect(measureEyeRoll(greyRegion(face(0), SIZE, SIZE, 0, 0), { x: 100, y: 100 }, { x: 106, y: 101 })).toBeNull();
  });
});
