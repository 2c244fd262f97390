import { describe, expect, it } from "vitest";
import { clampRect, cropSizeText, dragCropRect, initialCropRect, isCropRect, keyCropRect, minimumSide } from "./crop-image";

const W = 4000;
const H = 3000;

describe("crop box", () => {
  it.each([
    [null, { x: 0, y: 0, width: 4000, height: 3000 }],
    [1, { x: 500, y: 0, width: 3000, height: 3000 }],
    [16 / 9, { x: 0, y: 375, width: 4000, height: 2250 }],
    [9 / 16, { x: 1156.25, y: 0, width: 1687.5, height: 3000 }],
  ])("initialCropRect with ratio %s", (ratio, rect) => {
    const r = initialCropRect(W, H, ratio);
    for (const k of ["x", "y", "width", "height"] as const) expect(r[k]).toBeCloseTo(rect[k], 9);
  });

  it.each([
    [{ x: 1156.25, y: 0, width: 1687.5, height: 3000 }, { x: 1156, y: 0, width: 1688, height: 3000 }],
    [{ x: -50, y: 2999.7, width: 9000, height: 10 }, { x: 0, y: 2999, width: 4000, height: 1 }],
    [{ x: 3990, y: 10, width: 0.2, height: -5 }, { x: 3990, y: 10, width: 1, height: 1 }],
  ])("clampRect(%j)", (rect, expected) => expect(clampRect(rect, W, H)).toEqual(expected));

  it("keeps at least 2 % of the shorter side; with a ratio the height too", () => {
    expect(minimumSide(W, H)).toBe(60);
    const free = dragCropRect({ x: 0, y: 0, width: 400, height: 400 }, "se", -5000, -5000, null, W, H);
    expect([free.width, free.height]).toEqual([60, 60]);
    const wide = dragCropRect({ x: 0, y: 0, width: 1600, height: 900 }, "se", -5000, 0, 16 / 9, W, H);
    expect(wide.width).toBeCloseTo(106.67, 2);
    expect(wide.height).toBeCloseTo(60, 9);
  });

  it("moves inside the picture and drags edges without a ratio", () => {
    const start = { x: 100, y: 100, width: 1000, height: 1000 };
    expect(dragCropRect(start, "move", 9000, -9000, null, W, H)).toEqual({ x: 3000, y: 0, width: 1000, height: 1000 });
    expect(dragCropRect(start, "w", -500, 77, null, W, H)).toEqual({ x: 0, y: 100, width: 1100, height: 1000 });
    expect(dragCropRect(start, "n", 0, 2000, null, W, H)).toEqual({ x: 100, y: 1040, width: 1000, height: 60 });
    expect(dragCropRect(start, "ne", 200, 50, null, W, H)).toEqual({ x: 100, y: 150, width: 1200, height: 950 });
  });

  it("a corner with a ratio follows the larger movement and stops at the picture's edges", () => {
    const start = { x: 1000, y: 1000, width: 800, height: 600 };
    const down = dragCropRect(start, "se", 10, 300, 4 / 3, W, H);
    expect([down.x, down.y, down.width, down.height]).toEqual([1000, 1000, 1200, 900]);
    const far = dragCropRect(start, "se", 9000, 9000, 4 / 3, W, H);
    expect([far.x, far.y, far.width, far.height]).toEqual([1000, 1000, 2666.6666666666665, 2000]);
    expect(far.x + far.width).toBeLessThanOrEqual(W);
    const nw = dragCropRect(start, "nw", -400, 0, 4 / 3, W, H);
    expect([nw.x, nw.y, nw.width, nw.height]).toEqual([600, 700, 1200, 900]);
    expect(nw.x + nw.width).toBe(1800);
  });

  it("arrow keys move by 1 % (10 % with Shift); on a ratio corner they change the width", () => {
    const start = { x: 1000, y: 1000, width: 800, height: 600 };
    expect(keyCropRect(start, "move", "ArrowLeft", false, null, W, H)).toMatchObject({ x: 970, y: 1000 });
    expect(keyCropRect(start, "move", "ArrowDown", true, null, W, H)).toMatchObject({ x: 1000, y: 1300 });
    expect(keyCropRect(start, "e", "ArrowRight", false, null, W, H)).toMatchObject({ width: 830, height: 600 });
    expect(keyCropRect(start, "se", "ArrowRight", false, 4 / 3, W, H)).toMatchObject({ x: 1000, width: 830, height: 622.5 });
    expect(keyCropRect(start, "se", "ArrowDown", false, 4 / 3, W, H)).toMatchObject({ width: 840, height: 630 });
    expect(keyCropRect(start, "nw", "ArrowRight", false, 4 / 3, W, H)).toMatchObject({ x: 1030, y: 1022.5, width: 770 });
    expect(keyCropRect(start, "se", "Enter", false, null, W, H)).toBeUndefined();
  });
});

describe("the editor's crop line", () => {
  it.each([
    [{ x: 0, y: 0, width: 399.6, height: 300.4 }, 800, 600, "Crop: 400 x 300 px of 800 x 600"],
    [{ x: 0, y: 0, width: 8000, height: 6000 }, 8000, 6000, "Crop: 8000 x 6000 px of 8000 x 6000, saved at 4729 x 3547 (your browser's limit)"],
  ])("%j of %i x %i reads %s", (rect, W, H, line) => {
    expect(cropSizeText(rect, W, H)).toBe(line);
  });

  it.each([
    [{ x: 1, y: 2, width: 3, height: 4 }, true],
    [{ x: 1, y: 2, width: Number.NaN, height: 4 }, false],
    [{ x: 1, y: 2, width: "3", height: 4 }, false],
    [null, false],
  ])("%j is a crop box: %s", (value, expected) => {
    expect(isCropRect(value)).toBe(expected);
  });
});
