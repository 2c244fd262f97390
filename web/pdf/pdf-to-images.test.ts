// own-modules: it mocks modules.
import { beforeEach, describe, expect, test, vi } from "vitest";
import type { RunContext } from "../toolkit/contract";
import {
  customRangeStart,
  lowestResolutionPage,
  resolutionWarning,
  selectedPages,
  selectionLine,
  toggledChoice,
} from "./conversion-pages";
import { MAX_CANVAS_PIXELS } from "../toolkit/canvas";

// The reading layer and the encoder stand in: the engine's own work is which pages, at what
// scale, in what order, named how, and that every page and the document are released.
const rendered: { page: number; scale: number; background?: string }[] = [];
const encoded: { mime: string; quality?: number }[] = [];
const cleaned: number[] = [];
let closed = 0;
let pageCount = 5;

vi.mock("../documents/pdfjs", () => ({
  openPdf: vi.fn(async (_bytes: unknown, options: { password?: string }) => {
    if (options.password === "wrong") throw (await import("../toolkit/errors")).passwordError(true);
    return {
      numPages: pageCount,
      getPage: async (page: number) => ({ page, cleanup: () => cleaned.push(page) }),
    };
  }),
  renderPage: vi.fn(async (page: { page: number }, options: { scale: number; background?: string }) => {
    rendered.push({ page: page.page, scale: options.scale, background: options.background });
    return { canvas: { width: 10, height: 10 }, width: 10, height: 10 };
  }),
  closePdf: vi.fn(() => {
    closed++;
  }),
}));

vi.mock("../imaging/encode", () => ({
  encodeCanvas: vi.fn(async (_canvas: unknown, mime: string, quality?: number) => {
    encoded.push({ mime, ...(quality === undefined ? {} : { quality }) });
    return new Blob(["x"], { type: mime });
  }),
}));

const { createPdfToImageEngine, pageImageName, MAX_PDF_IMAGE_PAGES } = await import("./pdf-to-image-engine");

function context(options: Record<string, unknown>, quality: 0 | 1 | 2 = 0): RunContext {
  return {
    files: [new File(["%PDF"], "Report.pdf", { type: "application/pdf" })],
    options,
    quality,
    signal: new AbortController().signal,
    onProgress: () => {},
    onStage: () => {},
  };
}

beforeEach(() => {
  rendered.length = 0;
  encoded.length = 0;
  cleaned.length = 0;
  closed = 0;
  pageCount = 5;
});

describe("the PDF to JPG and PNG engine", () => {
  test.each([
    [0, 300, 0.92],
    [1, 200, 0.85],
    [2, 144, 0.75],
  ] as const)("level %i renders at %i dpi and writes JPEG at %f", async (level, dpi, quality) => {
    const out = await createPdfToImageEngine("image/jpeg", "jpg").run(context({ pages: "custom", range: "2, 4" }, level));
    expect(out.map((o) => o.name)).toEqual(["Report-page-2.jpg", "Report-page-4.jpg"]);
    expect(rendered).toEqual([
      { page: 2, scale: dpi / 72, background: "#ffffff" },
      { page: 4, scale: dpi / 72, background: "#ffffff" },
    ]);
    expect(encoded).toEqual([{ mime: "image/jpeg", quality }, { mime: "image/jpeg", quality }]);
    expect(cleaned).toEqual([2, 4]);
    expect(closed).toBe(1);
  });

  test("PNG renders on white too and takes no quality", async () => {
    const out = await createPdfToImageEngine("image/png", "png").run(context({ pages: "all" }, 1));
    expect(out.map((o) => o.name)).toEqual([1, 2, 3, 4, 5].map((n) => `Report-page-${n}.png`));
    expect(out.every((o) => o.blob.type === "image/png" && o.local)).toBe(true);
    expect(rendered.every((r) => r.background === "#ffffff")).toBe(true);
    expect(encoded.every((e) => e.mime === "image/png" && e.quality === undefined)).toBe(true);
  });

  test("300 pages run; 301 fail with the page-count sentence and the document is closed", async () => {
    pageCount = 400;
    const engine = createPdfToImageEngine("image/jpeg", "jpg");
    expect(await engine.run(context({ pages: "custom", range: "1-300" }, 2))).toHaveLength(MAX_PDF_IMAGE_PAGES);
    closed = 0;
    await expect(engine.run(context({ pages: "custom", range: "1-301" }, 2))).rejects.toMatchObject({
      code: "too_large",
      userMessage: "That's 301 pages. Convert up to 300 pages at a time: choose a page range, then run the rest separately.",
    });
    expect(closed).toBe(1);
  });

  test("a bad range and a wrong password fail with their sentences", async () => {
    const engine = createPdfToImageEngine("image/jpeg", "jpg");
    await expect(engine.run(context({ pages: "custom", range: "9" }))).rejects.toMatchObject({
      code: "invalid_file",
      userMessage: "This PDF has 5 pages, so page 9 doesn't exist.",
    });
    await expect(engine.run(context({ password: "wrong" }))).rejects.toMatchObject({
      code: "password",
      userMessage: "That password didn't open this PDF. Check it and try again.",
    });
  });

  test.each([
    [7, 120, "Report-page-007.jpg"],
    [7, 9, "Report-page-7.jpg"],
    [12, 1000, "Report-page-0012.jpg"],
  ])("page %i of %i is %s", (page, count, name) => {
    expect(pageImageName("Report.pdf", page, count, "jpg")).toBe(name);
  });
});

describe("the page grid's choices", () => {
  test("unselecting page 3 of 5 switches to a range; selecting it again back to all", () => {
    const all = selectedPages({ pages: "all" }, 5);
    const off = toggledChoice(all, 3, 5);
    expect(off).toEqual({ pages: "custom", range: "1-2, 4-5" });
    expect(toggledChoice(selectedPages(off, 5), 3, 5)).toEqual({ pages: "all" });
  });

  test("a range that does not parse selects nothing", () => {
    expect(selectedPages({ pages: "custom", range: "7" }, 5).size).toBe(0);
    expect(toggledChoice(new Set(), 2, 5)).toEqual({ pages: "custom", range: "2" });
  });

  test.each([
    ["", 5, "1-5"],
    ["  ", 1, "1"],
    [" 2-3 ", 5, "2-3"],
  ])("choosing pages with %j on %i pages starts from %j", (range, n, expected) => {
    expect(customRangeStart(range, n)).toBe(expected);
  });

  test("the selection line names pages in the singular for one page", () => {
    expect(selectionLine(2, 5)).toBe("2 of 5 pages selected. Tap pages below to add or remove them.");
    expect(selectionLine(1, 1)).toBe("1 of 1 page selected. Tap pages below to add or remove them.");
  });
});

describe("the resolution warning", () => {
  test("a 2000-point square page is limited to 147 dpi", () => {
    const lowest = lowestResolutionPage(
      [
        { page: 1, width: 612, height: 792 },
        { page: 2, width: 2000, height: 2000 },
        { page: 3, width: 0, height: 0 },
        { page: 4, width: 2000, height: 2000 },
      ],
      MAX_CANVAS_PIXELS,
    );
    expect(lowest).toEqual({ page: 2, dpi: 147 });
    expect(resolutionWarning(lowest, 4)).toBe(
      "Page 2 is large, so it is rendered at up to 147 dpi, your browser's limit (about 16 megapixels per image).",
    );
    expect(resolutionWarning(lowest, 1)).toMatch(/^This page is large, so it is rendered at up to 147 dpi/);
  });

  test("pages that reach 300 dpi give no warning", () => {
    expect(resolutionWarning(lowestResolutionPage([{ page: 1, width: 595.28, height: 841.89 }], MAX_CANVAS_PIXELS), 1)).toBeNull();
    expect(resolutionWarning(undefined, 3)).toBeNull();
  });
});
