// own-modules: it mocks modules.
import { describe, expect, test, vi } from "vitest";

// Files whose text says "damaged" do not open.
vi.mock("../../documents/pdfjs", () => ({
  openPdf: vi.fn(async (bytes: Uint8Array) => {
    if (new TextDecoder().decode(bytes).includes("damaged")) throw Object.assign(new Error("bad"), { code: "invalid_file" });
    return { numPages: 1, getPage: async () => ({ getViewport: () => ({ width: 612, height: 792 }) }) };
  }),
  checkPageTree: vi.fn(async () => {}),
  closePdf: vi.fn(),
}));
import {
  activeRange,
  anchorOf,
  CSS_PER_POINT,
  currentPage,
  fitScale,
  layoutPages,
  offsetOf,
  pageIndexAt,
  zoomIn,
  zoomOut,
  zoomPercent,
} from "./pdf-reader-layout";
import engine, { looksLikePdf } from "./pdf-reader";

const letter = { w: 612, h: 792 };

describe("zoom", () => {
  test("fit uses the view's width less the padding against the widest page", () => {
    expect(fitScale(undefined, [letter])).toBe(CSS_PER_POINT);
    expect(fitScale(636, [letter, { w: 300, h: 300 }])).toBe(1);
    expect(fitScale(20, [letter])).toBe(0.1);
    expect(fitScale(636, [])).toBe(1);
  });

  test.each([
    // [scale, in, out]
    [0.8 * CSS_PER_POINT, 0.9, 0.75], // fit at 80 %: in to the next step above it, out to the one below
    [1, 0.9, 0.67], // exactly 75 %
    [0.9 * CSS_PER_POINT + 0.0005, 1, 0.75], // within 0.001 of a step counts as that step
    [4 * CSS_PER_POINT, 4, 3],
    [0.25 * CSS_PER_POINT, 0.33, 0.25],
  ])("scale %d zooms in to step %d and out to step %d", (scale, up, down) => {
    expect(zoomIn(scale)).toBe(up);
    expect(zoomOut(scale)).toBe(down);
  });

  test("the percentage is of the printed size", () => {
    expect(zoomPercent(CSS_PER_POINT)).toBe(100);
    expect(zoomPercent(1)).toBe(75);
  });

  test("a new layout keeps the same place of the same page at the top", () => {
    const sizes = Array.from({ length: 10 }, () => letter);
    const before = layoutPages(sizes, 1);
    const top = before.tops[3]! + before.heights[3]! * 0.25;
    const anchor = anchorOf(before, top);
    expect(anchor.index).toBe(3);
    const after = layoutPages(sizes, 2);
    expect(offsetOf(after, anchor)).toBeCloseTo(after.tops[3]! + after.heights[3]! * 0.25, 6);
  });
});

describe("layout", () => {
  const sizes = Array.from({ length: 1000 }, () => ({ w: 100, h: 100 }));
  const layout = layoutPages(sizes, 1);

  test("pages sit 12 px apart inside 12 px of padding", () => {
    expect(layout.tops.slice(0, 3)).toEqual([12, 124, 236]);
    expect(layout.total).toBe(12 + 1000 * 100 + 999 * 12 + 12);
    expect(layoutPages([{ w: 10.7, h: 20.9 }], 1).heights).toEqual([20]);
  });

  test("the page at an offset is found among the tops", () => {
    expect([0, 12, 123, 124, 1e9].map((y) => pageIndexAt(layout, y))).toEqual([0, 0, 0, 1, 999]);
  });

  test("the current page is at a third of the view, the last one at the very bottom", () => {
    expect(currentPage(layout, { top: 0, height: 300, scrollHeight: layout.total })).toBe(1);
    expect(currentPage(layout, { top: 124, height: 300, scrollHeight: layout.total })).toBe(2);
    expect(currentPage(layout, { top: layout.total - 300 - 3, height: 300, scrollHeight: layout.total })).toBe(1000);
  });

  test("pages from a view above to two views below are active, at most 25", () => {
    expect(activeRange(layout, { top: 0, height: 300, scrollHeight: layout.total })).toEqual({ first: 0, last: 5 });
    expect(activeRange(layout, { top: 1120, height: 300, scrollHeight: layout.total })).toEqual({ first: 7, last: 15 });
    expect(activeRange(layout, { top: 0, height: 3000, scrollHeight: layout.total })).toEqual({ first: 0, last: 24 });
  });
});

describe("the reader's engine", () => {
  const run = (file: File) =>
    engine
      .run({ files: [file], options: {}, quality: 1, signal: new AbortController().signal, onProgress: () => {}, onStage: () => {} })
      .then((out) => out.map((o) => [o.name, o.blob.type]), (e: { userMessage: string }) => e.userMessage);

  test("a file without %PDF in its first 1,024 bytes is refused; a PDF comes back typed", async () => {
    const late = new Uint8Array(1100).fill(32);
    late.set(new TextEncoder().encode("%PDF-1.7"), 1024);
    expect(looksLikePdf(late.subarray(0, 1024))).toBe(false);
    expect(await run(new File([late], "late.pdf"))).toBe(
      "We couldn't read late.pdf. Check that it is a PDF that opens on your device, then try again.",
    );
    expect(await run(new File(["\n%PDF-1.4 rest"], "doc.bin", { type: "application/octet-stream" }))).toEqual([["doc.bin", "application/pdf"]]);
  });

  test("a file that starts like a PDF but does not open ends the run with the reader's sentence", async () => {
    expect(await run(new File(["%PDF-1.7 damaged"], "half.pdf", { type: "application/pdf" }))).toBe(
      "We couldn't open this PDF. Check that it opens on your device, then try again.",
    );
  });
});
