import { describe, expect, it } from "vitest";
import { targetSize } from "./resize-image/resize-image";
import { edges, largestPiece, splitGrid } from "./split-image/split-image";

describe("targetSize", () => {
  it.each([
    [{ width: 1200, lock: true }, 4000, 3000, [1200, 900]],
    [{ height: 900, anchor: "height", lock: true }, 4000, 3000, [1200, 900]],
    [{ width: 1200, lock: true }, 3000, 4000, [1200, 1600]],
    [{ width: 640, height: 100, lock: false }, 4000, 3000, [640, 100]],
    [{ unit: "percent", percent: 1000 }, 2000, 1500, [20000, 15000]],
    [{ unit: "percent", percent: 0 }, 2000, 1500, [2000, 1500]],
    [{ unit: "percent", percent: 25 }, 2001, 999, [500, 250]],
    [{ unit: "percent", percent: "x" }, 30, 20, [30, 20]],
    [{ width: 0, height: 0, lock: false }, 4000, 3000, [1, 1]],
    [{ width: 25000, lock: false, height: 10 }, 4000, 3000, [20000, 10]],
    [{ width: 1, lock: true }, 4000, 30, [1, 1]],
    [{}, 4000, 3000, [1200, 900]],
  ])("%j on %d x %d", (options, w, h, [width, height]) => expect(targetSize(options, w, h)).toEqual({ width, height }));
});

describe("the split grid", () => {
  it.each([
    [{}, 3, 1],
    [{ rows: 0, cols: "x" }, 3, 1],
    [{ rows: 12, cols: -2 }, 10, 1],
    [{ rows: 2.4, cols: 2.6 }, 2, 3],
  ])("splitGrid(%j) is %d x %d", (options, rows, cols) => expect(splitGrid(options)).toEqual({ rows, cols }));

  it.each([
    [1001, 3, [0, 334, 667, 1001], 334],
    [100, 3, [0, 33, 67, 100], 34],
    [200, 10, [0, 20, 40, 60, 80, 100, 120, 140, 160, 180, 200], 20],
    [7, 1, [0, 7], 7],
  ])("edges(%d, %d) cover the side once", (length, count, cuts, largest) => {
    expect(edges(length, count)).toEqual(cuts);
    expect(largestPiece(cuts)).toBe(largest);
  });
});
