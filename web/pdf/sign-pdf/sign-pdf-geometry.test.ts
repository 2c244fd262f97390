import { describe, expect, test } from "vitest";
import { MIN_BOX_W, type PlacementBox } from "../pdf-tools-sign";
import {
  keyedBox,
  movedBox,
  pictureScale,
  pointerAngle,
  resizedBox,
  wheelZoom,
  zoomLimits,
  zoomStep,
  type BoxFrame,
} from "./sign-pdf-geometry";

const near = (value: PlacementBox | undefined, expected: Partial<PlacementBox>) => {
  for (const [key, want] of Object.entries(expected)) expect(value?.[key as keyof PlacementBox], key).toBeCloseTo(want, 6);
};

// A 600 x 800 point page shown at half size; the box is 60 x 40 px and keeps that shape.
const PAGE = { w: 600, h: 800 };
const BOX: PlacementBox = { x: 0.1, y: 0.1, w: 0.2, h: 0.1 };
const frame = (angle = 0): BoxFrame => ({ view: { width: 300, height: 400 }, pageAspect: 0.75, angle, aspect: 1.5 });

describe("page zoom", () => {
  test.each([
    ["fit between the limits", 612, { fit: 612 / 612, min: 0.5, max: 4 }],
    ["a narrow view fits below half size", 153, { fit: 0.25, min: 0.25, max: 4 }],
    ["a wide view fits above four times", 3060, { fit: 5, min: 0.5, max: 5 }],
    ["before the width is known", 0, { fit: 0, min: 0, max: 4 }],
  ])("limits: %s", (_name, available, expected) => {
    expect(zoomLimits(available, 612)).toEqual(expected);
  });

  const limits = { fit: 1.1, min: 0.3, max: 6 };
  test.each([
    [1, 1, 1.25],
    [1, -1, 0.75],
    [1.1, 1, 1.25],
    [1.1, -1, 1],
    [1 + 1e-7, 1, 1.25],
    [4, 1, 6],
    [0.5, -1, 0.3],
  ] as const)("step from %s in direction %s: %s", (scale, direction, expected) => {
    expect(zoomStep(scale, direction, limits)).toBe(expected);
  });

  test.each([
    ["pixels", 100, 0, Math.exp(-0.25)],
    ["lines", 3, 1, Math.exp(-0.15)],
    ["a fast flick is bounded", 5000, 0, Math.exp(-0.5)],
    ["zooming in", -100, 0, Math.exp(0.25)],
    ["an unknown mode counts pixels", 100, 7, Math.exp(-0.25)],
  ])("wheel: %s", (_name, deltaY, deltaMode, factor) => {
    expect(wheelZoom(2, deltaY, deltaMode)).toBeCloseTo(2 * factor, 9);
  });

  test.each([
    ["1.5 times the shown width", 640, 1, 612, 792, (640 * 1.5) / 612],
    ["a narrow view renders as for 320 px", 100, 1, 612, 792, (320 * 1.5) / 612],
    ["a sharp screen is capped at 4 megapixels", 640, 3, 612, 792, Math.sqrt(4_000_000 / (612 * 792))],
  ])("picture: %s", (_name, available, ratio, w, h, expected) => {
    expect(pictureScale(available, ratio, w, h)).toBeCloseTo(expected, 9);
  });
});

describe("dragging a box", () => {
  test.each([
    ["moved by the pointer's travel", 30, 40, { x: 0.2, y: 0.2, w: 0.2, h: 0.1 }],
    ["kept on the page", -300, 0, { x: 0, y: 0.1 }],
  ])("%s", (_name, dx, dy, expected) => {
    near(movedBox(BOX, dx, dy, frame()), expected);
  });

  test.each([
    ["along its diagonal, by its own length: twice the size, corner kept", 60, 40, false, 0, { x: 0.1, y: 0.1, w: 0.4, h: 0.2 }],
    ["across the diagonal: the size kept", 40, -60, false, 0, { w: 0.2, h: 0.1 }],
    ["stretched: only the width follows", 30, 0, true, 0, { x: 0.1, y: 0.1, w: 0.3, h: 0.1 }],
    ["stretched to nothing: the smallest width", -1000, 0, true, 0, { w: MIN_BOX_W, h: 0.1 }],
    ["turned a quarter: the pointer going down widens it", 0, 30, true, 90, { w: 0.3, h: 0.1 }],
  ])("resized %s", (_name, dx, dy, stretch, angle, expected) => {
    near(resizedBox(BOX, dx, dy, stretch, frame(angle)), expected);
  });

  test.each([
    ["above the centre", 0, -50, false, 0],
    ["right of it", 50, 0, false, 90],
    ["below it", 0, 50, false, 180],
    ["left of it, a turn past half", -50, 0, false, 270],
    ["a little off the top, whole degrees", 10, -50, false, 11],
    ["snapping to 15 degrees", 23, -50, true, 30],
  ])("turned with the pointer %s", (_name, x, y, snap, expected) => {
    expect(pointerAngle({ x: 0, y: 0 }, { x, y }, snap)).toBe(expected);
  });
});

describe("keys on a box", () => {
  test.each([
    ["ArrowLeft", false, { box: { x: 0.1 - 1 / 600, y: 0.1 } }],
    ["ArrowRight", true, { box: { x: 0.1 + 10 / 600, y: 0.1 } }],
    ["ArrowUp", false, { box: { x: 0.1, y: 0.1 - 1 / 800 } }],
    ["ArrowDown", true, { box: { x: 0.1, y: 0.1 + 10 / 800 } }],
    ["+", false, { box: { w: 0.21, h: 0.105 } }],
    ["-", false, { box: { w: 0.2 / 1.05, h: 0.1 / 1.05 } }],
    ["[", false, { angle: 9 }],
    ["}", true, { angle: 25 }],
  ])("%s (Shift: %s)", (key, shift, expected) => {
    const keyed = keyedBox(BOX, key, shift, PAGE, frame(10), true);
    if ("angle" in expected) expect(keyed).toEqual(expected);
    else near(keyed?.box, expected.box);
  });

  test.each([
    ["a key that means nothing", "a", true],
    ["a turn where the box does not turn", "]", false],
  ])("%s does nothing", (_name, key, turns) => {
    expect(keyedBox(BOX, key, false, PAGE, frame(), turns)).toBeNull();
  });
});
