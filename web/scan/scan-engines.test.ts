import { describe, expect, it } from "vitest";

import { documentPageSize } from "./scan-document/scan-document";
import { cardCut, cardSides, sheetTops } from "./scan-id-card/scan-id-card";
import { passportJpgName, passportPlacement } from "./scan-passport/scan-passport";
import { MM_TO_PT } from "./scan-pipeline";
import { moveCorner } from "./scan-quad";

describe("scan document pages", () => {
  it.each([
    ["a4", 1600, 1200, { width: 841.89, height: 595.28 }],
    ["a4", 1200, 1600, { width: 595.28, height: 841.89 }],
    ["letter", 1000, 1000, { width: 612, height: 792 }],
  ] as const)("%s for %i x %i", (paper, w, h, size) => {
    expect(documentPageSize(paper, w, h)).toEqual(size);
  });

  it("fits the page to the image with its longer side at 841.89 pt", () => {
    const size = documentPageSize("fit", 2000, 1000);
    expect(size.width).toBeCloseTo(841.89, 9);
    expect(size.height).toBeCloseTo(420.945, 9);
  });
});

describe("scan ID card layout", () => {
  it("cuts a straightened card to its exact pixels per dpi", () => {
    expect(cardCut(900, 560, 300).px).toEqual({ width: 1011, height: 638 });
    expect(cardCut(900, 560, 600).px).toEqual({ width: 2022, height: 1275 });
    expect(cardCut(560, 900, 300)).toEqual({ mm: { width: 53.98, height: 85.6 }, px: { width: 638, height: 1011 } });
  });

  it("puts the front first and swaps only with two photos", () => {
    expect(cardSides(2, true)).toEqual([1, 0]);
    expect(cardSides(2, "yes")).toEqual([0, 1]);
    expect(cardSides(1, true)).toEqual([0]);
  });

  it("stacks two landscape cards a third of the free height down", () => {
    const h = 53.98 * MM_TO_PT;
    const stack = 2 * h + 15 * MM_TO_PT;
    const [first, second] = sheetTops(841.89, [h, h]);
    expect(stack).toBeCloseTo(2 * 153.01 + 42.52, 1);
    expect(first).toBeCloseTo(Math.max(70.87, (841.89 - stack) / 3), 1);
    expect(second! - first!).toBeCloseTo(h + 15 * MM_TO_PT, 9);
    expect(sheetTops(300, [200, 200])[0]).toBeCloseTo(25 * MM_TO_PT, 9);
  });
});

describe("scan passport layout", () => {
  it("prints a passport-shaped page at 125 x 88 mm", () => {
    const place = passportPlacement(595.28, 841.89, 1300, 1000);
    expect(place.width).toBeCloseTo(125 * MM_TO_PT, 9);
    expect(place.height).toBeCloseTo(88 * MM_TO_PT, 9);
    expect(place.top).toBeCloseTo(Math.max(25 * MM_TO_PT, (841.89 - place.height) / 3), 9);
  });

  it("scales another shape to the page less 30 mm", () => {
    const place = passportPlacement(595.28, 841.89, 1000, 1000);
    expect(place.width).toBeCloseTo(595.28 - 30 * MM_TO_PT, 9);
    expect(place.x).toBeCloseTo((30 * MM_TO_PT) / 2, 9);
  });

  it.each([
    ["trip.page1.jpg", 0, 1, "trip.page1-passport.jpg"],
    ["a.jpg", 0, 3, "a-passport-1.jpg"],
    ["a.jpg", 9, 10, "a-passport-10.jpg"],
    ["a.jpg", 0, 10, "a-passport-01.jpg"],
  ])("%s page %i of %i is %s", (name, index, count, out) => {
    expect(passportJpgName(name, index, count)).toBe(out);
  });
});

describe("corner moves", () => {
  const square = [0.2, 0.2, 0.8, 0.2, 0.8, 0.8, 0.2, 0.8];
  it("clamps to the photo and refuses a fold-over", () => {
    expect(moveCorner(square, 0, -0.5, 0.1, 1000, 1000)).toEqual([0, 0.1, 0.8, 0.2, 0.8, 0.8, 0.2, 0.8]);
    expect(moveCorner(square, 0, 0.9, 0.9, 1000, 1000)).toBeNull();
    expect(moveCorner(square, 2, 1.4, 2, 1000, 1000)).toEqual([0.2, 0.2, 0.8, 0.2, 1, 1, 0.2, 0.8]);
  });
});
