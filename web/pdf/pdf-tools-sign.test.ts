import { describe, expect, test } from "vitest";
import {
  clampBox,
  dateHeightPx,
  displayedSize,
  fittedBox,
  inkBounds,
  intersectBoxes,
  normalizeAngle,
  placeInBox,
  resizeKeepingCorner,
  scaledSize,
  type PlacementBox,
} from "./pdf-tools-sign";

const near = (value: Record<string, number>, expected: Record<string, number>) => {
  for (const [key, want] of Object.entries(expected)) expect(value[key], key).toBeCloseTo(want, 6);
};

/** The turned outline's corners of a box, in page fractions. */
function corners(box: PlacementBox, angle: number, aspect: number): [number, number][] {
  const a = (angle * Math.PI) / 180;
  const cx = box.x + box.w / 2;
  const cy = box.y + box.h / 2;
  // Turn in a frame where both axes have the same unit (page heights).
  return [[-1, -1], [1, -1], [1, 1], [-1, 1]].map(([sx, sy]) => {
    const x = ((sx! * box.w) / 2) * aspect;
    const y = (sy! * box.h) / 2;
    return [cx + (x * Math.cos(a) - y * Math.sin(a)) / aspect, cy + x * Math.sin(a) + y * Math.cos(a)];
  });
}

describe("normalizeAngle", () => {
  test.each([
    [Number.NaN, 0], [Infinity, 0], ["30", 0], [null, 0],
    [30.04, 30], [-12.25, -12.2], [180, 180], [-180, -180],
    [190, -170], [-190, 170], [540, 180], [360, 0], [-720.06, -0.1], [725.5, 5.5],
  ])("%s → %s", (input, expected) => {
    expect(normalizeAngle(input)).toBe(expected);
  });
});

describe("clampBox", () => {
  const A4 = 595 / 842;
  test.each([
    ["sizes below the minimum grow", { x: 0.5, y: 0.5, w: 0.001, h: 0.0001 }, 0, 1, { w: 0.04, h: 0.005 }],
    ["sizes above the page shrink", { x: 0, y: 0, w: 3, h: 2 }, 0, 1, { x: 0, y: 0, w: 1, h: 1 }],
    ["past the right and bottom edges it stops at them", { x: 0.9, y: 0.95, w: 0.3, h: 0.1 }, 0, 1, { x: 0.7, y: 0.9 }],
    ["past the left and top edges it stops at them", { x: -0.4, y: -1, w: 0.3, h: 0.1 }, 0, 1, { x: 0, y: 0 }],
  ])("%s", (_, box, angle, aspect, expected) => {
    near(clampBox(box, angle, aspect) as unknown as Record<string, number>, expected);
  });

  test.each([[30], [90], [-45], [170]])("turned %s degrees past the corner, the turned outline stays on the page", (angle) => {
    const box = clampBox({ x: 0.95, y: -0.3, w: 0.4, h: 0.06 }, angle, A4);
    const points = corners(box, angle, A4);
    for (const [x, y] of points) {
      expect(x).toBeGreaterThanOrEqual(-1e-9);
      expect(x).toBeLessThanOrEqual(1 + 1e-9);
      expect(y).toBeGreaterThanOrEqual(-1e-9);
      expect(y).toBeLessThanOrEqual(1 + 1e-9);
    }
    // It touches the right edge and the top edge.
    expect(Math.max(...points.map((p) => p[0]))).toBeCloseTo(1, 6);
    expect(Math.min(...points.map((p) => p[1]))).toBeCloseTo(0, 6);
  });

  test("a turned box larger than the page keeps its centre between the far limits", () => {
    const box = clampBox({ x: -0.5, y: 0.2, w: 1, h: 0.5 }, 45, 1);
    expect(box.x + box.w / 2).toBeCloseTo(1 - (Math.SQRT1_2 * 1.5) / 2, 6);
  });

  test("a zero or negative page aspect counts as square", () => {
    expect(clampBox({ x: 0.9, y: 0, w: 0.2, h: 0.2 }, 90, 0)).toEqual(clampBox({ x: 0.9, y: 0, w: 0.2, h: 0.2 }, 90, 1));
  });
});

describe("the box follows the signature's proportions", () => {
  const page = { w: 600, h: 800 };
  test("a new box is 0.3 wide at 0.62, 0.78 with the picture's proportions on the page", () => {
    near(fittedBox(null, 3, page) as unknown as Record<string, number>, { x: 0.62, y: 0.78, w: 0.3, h: (0.3 * 600) / (3 * 800) });
  });
  test("a box keeps its place and width for a new picture, clamped into the page", () => {
    const next = fittedBox({ x: 0.1, y: 0.9, w: 0.5, h: 0.01 }, 2, page);
    near(next as unknown as Record<string, number>, { x: 0.1, w: 0.5, h: 0.1875, y: 1 - 0.1875 });
  });
});

describe("page geometry", () => {
  test.each([
    ["a crop box inside the media box", { x: 20, y: 30, width: 100, height: 200 }, { x: 20, y: 30, width: 100, height: 200 }],
    ["a crop box reaching out of the media box", { x: -50, y: 300, width: 200, height: 500 }, { x: 0, y: 300, width: 150, height: 100 }],
    ["a crop box beside the media box", { x: 500, y: 0, width: 50, height: 50 }, { x: 0, y: 0, width: 300, height: 400 }],
    ["an empty crop box", { x: 10, y: 10, width: 0, height: 100 }, { x: 0, y: 0, width: 300, height: 400 }],
  ])("%s", (_, crop, expected) => {
    expect(intersectBoxes(crop, { x: 0, y: 0, width: 300, height: 400 })).toEqual(expected);
  });

  test.each([
    [0, 300, 400, 0], [90, 400, 300, 90], [-90, 400, 300, 270], [450, 400, 300, 90], [180, 300, 400, 180],
  ])("rotation %s shows the page %s × %s", (rotation, width, height, normal) => {
    expect(displayedSize({ x: 0, y: 0, width: 300, height: 400 }, rotation)).toEqual({ width, height, rotation: normal });
  });
});

describe("placeInBox", () => {
  const visible = { x: 0, y: 0, width: 600, height: 800 };
  test("upright page: the displayed top-left box is drawn at the top-left in PDF space", () => {
    near(placeInBox(visible, 0, { x: 0, y: 0, w: 0.5, h: 0.1 }) as unknown as Record<string, number>,
      { x: 0, y: 720, width: 300, height: 80, angle: 0 });
  });
  test("a page shown turned 90 degrees: the box lands at the visible box's lower-left, turned counter-clockwise", () => {
    // Displayed 800 × 600: the box is 400 × 60 points and its centre sits at displayed (200, 30).
    const placed = placeInBox(visible, 90, { x: 0, y: 0, w: 0.5, h: 0.1 });
    near(placed as unknown as Record<string, number>, { width: 400, height: 60, angle: 90 });
    // The drawn image covers x 0..60 and y 0..400 once turned about its origin.
    const ends = [[0, 0], [400, 0], [400, 60], [0, 60]].map(([u, v]) => [placed.x - v!, placed.y + u!]);
    expect(Math.min(...ends.map((p) => p[0]!))).toBeCloseTo(0, 6);
    expect(Math.max(...ends.map((p) => p[0]!))).toBeCloseTo(60, 6);
    expect(Math.min(...ends.map((p) => p[1]!))).toBeCloseTo(0, 6);
    expect(Math.max(...ends.map((p) => p[1]!))).toBeCloseTo(400, 6);
  });
  test.each([
    [180, { x: 600, y: 800, angle: 180 }],
    [270, { x: 0, y: 800, angle: 270 }],
  ])("rotation %s: a full-page box covers the visible box", (rotation, expected) => {
    const full = placeInBox(visible, rotation, { x: 0, y: 0, w: 1, h: 1 });
    near(full as unknown as Record<string, number>, expected);
  });
  test("a clockwise turn on screen is a clockwise turn in the PDF, about the box's centre", () => {
    const box = { x: 0.25, y: 0.25, w: 0.5, h: 0.1 };
    const placed = placeInBox(visible, 0, box, 30);
    expect(placed.angle).toBe(-30);
    const a = (-30 * Math.PI) / 180;
    const centre = {
      x: placed.x + (Math.cos(a) * placed.width - Math.sin(a) * placed.height) / 2,
      y: placed.y + (Math.sin(a) * placed.width + Math.cos(a) * placed.height) / 2,
    };
    near(centre, { x: 300, y: 800 - 0.3 * 800 });
  });
  test("fractions refer to the crop box, not the media box", () => {
    near(placeInBox({ x: 50, y: 100, width: 200, height: 300 }, 0, { x: 0.5, y: 0.5, w: 0.5, h: 0.5 }) as unknown as Record<string, number>,
      { x: 150, y: 100, width: 100, height: 150 });
  });
});

test("the date line on an upright A4 page at box height 0.022 is rendered 74 pixels high; limits 48 and 400", () => {
  expect(dateHeightPx(0.022, 842)).toBe(74);
  expect(dateHeightPx(0.005, 842)).toBe(48);
  expect(dateHeightPx(1, 842)).toBe(400);
});

describe("inkBounds", () => {
  // A 6 × 4 picture with ink at (2, 1) and (3, 2); faint pixels (alpha 8) do not count.
  const picture = () => {
    const rgba = new Uint8ClampedArray(6 * 4 * 4);
    const ink = (x: number, y: number, alpha = 255) => (rgba[(y * 6 + x) * 4 + 3] = alpha);
    ink(2, 1);
    ink(3, 2);
    ink(5, 3, 8);
    return rgba;
  };
  test.each([
    ["tight", 0, true, { x: 2, y: 1, w: 2, h: 2 }],
    ["padded and clipped", 2, true, { x: 0, y: 0, w: 6, h: 4 }],
    ["padded by one", 1, true, { x: 1, y: 0, w: 4, h: 4 }],
    ["horizontally only keeps the full height", 0, false, { x: 2, y: 0, w: 2, h: 4 }],
  ])("%s", (_, padding, vertical, expected) => {
    expect(inkBounds(picture(), 6, 4, padding, vertical)).toEqual(expected);
  });
  test("no ink gives null", () => {
    expect(inkBounds(new Uint8ClampedArray(16), 2, 2)).toBeNull();
  });
});

describe("resizing the box", () => {
  // A 400 × 500 CSS px page.
  const pw = 400;
  const ph = 500;
  test.each([
    ["grows", 1.5, undefined, { w: 150, h: 75 }],
    ["stops at 0.04 of the page width", 0.01, undefined, { w: 16, h: 8 }],
    ["stops where a side would leave the page", 10, undefined, { w: 400, h: 200 }],
    ["keeps the picture's proportions", 1.2, 4, { w: 120, h: 30 }],
  ])("%s", (_, factor, aspect, expected) => {
    near(scaledSize(100, 50, factor, pw, ph, aspect), expected);
  });

  test.each([[0], [30], [-75], [180]])("turned %s degrees, the turned top-left corner stays in place", (angle) => {
    const box = { x: 0.3, y: 0.4, w: 0.25, h: 0.1 };
    const corner = (b: PlacementBox) => {
      const a = (angle * Math.PI) / 180;
      const w = b.w * pw;
      const h = b.h * ph;
      const cx = (b.x + b.w / 2) * pw;
      const cy = (b.y + b.h / 2) * ph;
      return { x: cx + (-w / 2) * Math.cos(a) - (-h / 2) * Math.sin(a), y: cy + (-w / 2) * Math.sin(a) + (-h / 2) * Math.cos(a) };
    };
    const grown = resizeKeepingCorner(box, angle, 180, 90, pw, ph);
    near(grown as unknown as Record<string, number>, { w: 180 / pw, h: 90 / ph });
    near(corner(grown), corner(box));
  });
});
