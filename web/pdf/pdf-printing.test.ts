import { describe, expect, test } from "vitest";
import { PDFDocument } from "@cantoo/pdf-lib";
// @ts-expect-error: a plain script shared with the end-to-end tests
import { encryptPdf, makePdf, miscountedPagesPdf } from "../../tests/e2e/pdf-fixtures.mjs";
import { chosenPages, openWriter, printedFile } from "./print-pdf/print-pdf";
import { pageKey } from "../documents/page-list";
import type { PdfDocument } from "../documents/pdfjs";
import {
  landscapeSheets,
  needsTurn,
  normalizePrintOptions,
  printBlockingReason,
  printDpi,
  printImageFormat,
  printStatusLine,
  subsetName,
  tooManyPagesMessage,
  type PrintFileState,
} from "./pdf-printing";

describe("print resolution and format", () => {
  test.each([
    [20, 200, "image/png"],
    [21, 150, "image/jpeg"],
    [60, 150, "image/jpeg"],
    [61, 120, "image/jpeg"],
    [121, 100, "image/jpeg"],
  ])("%i pages print at %i dpi as %s", (count, dpi, type) => {
    expect(printDpi(count)).toBe(dpi);
    expect(printImageFormat(count).type).toBe(type);
  });
});

describe("sheets", () => {
  test("three portrait pages and one landscape page print portrait, the landscape one turned", () => {
    const sizes = [{ w: 100, h: 200 }, { w: 100, h: 200 }, { w: 100, h: 200 }, { w: 200, h: 100 }];
    const landscape = landscapeSheets(sizes);
    expect(landscape).toBe(false);
    expect(sizes.map((s) => needsTurn(s.w, s.h, landscape))).toEqual([false, false, false, true]);
    expect(needsTurn(100, 100, true)).toBe(false);
    expect(landscapeSheets([{ w: 2, h: 1 }, { w: 1, h: 2 }])).toBe(false);
    expect(landscapeSheets([{ w: 2, h: 1 }, { w: 2, h: 1 }, { w: 1, h: 2 }])).toBe(true);
  });
});

describe("options and choices", () => {
  test("stored values are normalised", () => {
    expect(normalizePrintOptions({ pages: "Custom", range: 5, password: "x" })).toEqual({ pages: "all", range: "", password: "x" });
    expect(normalizePrintOptions(undefined)).toEqual({ pages: "all", range: "", password: "" });
  });

  test("the chosen pages, and 201 of them refused", () => {
    expect(chosenPages("all", "9", 3)).toEqual([1, 2, 3]);
    expect(chosenPages("custom", "5, 1-3", 6)).toEqual([1, 2, 3, 5]);
    expect(() => chosenPages("custom", "", 6)).toThrow("Enter the pages to print, for example 1-3, 5.");
    expect(tooManyPagesMessage(201)).toBe(
      "That's 201 pages, more than the web tool can prepare for printing at once. Print up to 200 pages at a time by choosing a page range.",
    );
    expect(subsetName("folder/report.pdf", [1, 2, 3, 5])).toBe("report-pages-1-3_5.pdf");
  });

  test.each<[PrintFileState, Record<string, unknown>, string | undefined, string]>([
    [{ status: "none" }, {}, undefined, ""],
    [{ status: "loading" }, {}, "Reading the PDF…", "Reading the PDF…"],
    [{ status: "password", wrong: false }, {}, "Enter the PDF's password above to continue.", "This PDF is password protected. Enter its password to print it."],
    [{ status: "password", wrong: true }, {}, "That password didn't open this PDF. Check it and try again.", "That password didn't open this PDF."],
    [{ status: "error" }, {}, "This file couldn't be read as a PDF. Pick another file.", "This file couldn't be read as a PDF. Pick another file."],
    [{ status: "ok", count: 1 }, {}, undefined, "1 page"],
    [{ status: "ok", count: 300 }, {}, tooManyPagesMessage(300), "300 pages"],
    [{ status: "ok", count: 300 }, { pages: "custom", range: "1-200" }, undefined, "300 pages, 200 selected"],
    [{ status: "ok", count: 6 }, { pages: "custom", range: " " }, "Enter the pages to print, for example 1-3, 5.", "6 pages"],
  ])("%j with %j blocks with %j and reads %j", (state, options, reason, line) => {
    const values = normalizePrintOptions(options);
    expect(printBlockingReason(state, values)).toBe(reason);
    expect(printStatusLine(state, values)).toBe(line);
  });
});

describe("the file of the printed pages", () => {
  // What pdf.js draws of the chosen pages, page object by page object, and the file handed back.
  async function printFile(bytes: Uint8Array, chosen: number[], password = "") {
    const pdfjs = await import("pdfjs-dist/legacy/build/pdf.mjs");
    const doc = (await pdfjs.getDocument({ data: bytes.slice(), verbosity: 0, password }).promise) as unknown as PdfDocument;
    const printed = [];
    for (const n of chosen) printed.push(pageKey(await doc.getPage(n)));
    const file = new File([bytes as Uint8Array<ArrayBuffer>], "f.pdf", { type: "application/pdf" });
    return printedFile(file, await openWriter("f.pdf", bytes, password), chosen, doc.numPages, printed);
  }
  // The fixture's pages say "Page <n>" in plain content streams.
  const pageTexts = async (blob: Blob) => {
    const doc = await PDFDocument.load(new Uint8Array(await blob.arrayBuffer()));
    return doc.getPages().map((page) => {
      const contents = page.node.Contents() as unknown as { getContents(): Uint8Array };
      return /Page \d+/.exec(Buffer.from(contents.getContents()).toString("latin1"))?.[0];
    });
  };

  test("a file locked only by an owner password gives exactly the chosen pages", async () => {
    const locked = await encryptPdf(await makePdf({ pages: 6, label: "Owner" }));
    const subset = await printFile(new Uint8Array(locked), [2, 4, 5]);
    expect(subset.name).toBe("f-pages-2_4-5.pdf");
    const doc = await PDFDocument.load(new Uint8Array(await subset.blob.arrayBuffer()));
    expect(doc.getPageCount()).toBe(3);
    expect(doc.isEncrypted).toBe(false);
  });

  test("every page printed gives back the chosen file itself", async () => {
    const bytes = new Uint8Array(await makePdf({ pages: 3 }));
    const out = await printFile(bytes, [1, 2, 3]);
    expect([out.name, Buffer.from(await out.blob.arrayBuffer()).equals(bytes)]).toEqual(["f.pdf", true]);
  });

  // pdf.js draws pages 1-7, 7, 8-11 of this file; pdf-lib holds pages 1-12.
  test.each([
    ["every page", Array.from({ length: 12 }, (_, i) => i + 1), null],
    ["page 8, drawn as page 7", [8], null],
    ["pages 1-3, the same in both", [1, 2, 3], ["Page 1", "Page 2", "Page 3"]],
  ])("wrong node counts, %s: the file holds what was printed, or the run fails", async (_, chosen, objects) => {
    const outcome = await printFile(new Uint8Array(miscountedPagesPdf()), chosen).then(
      async (out) => pageTexts(out.blob),
      (e: { code: string; userMessage: string }) => `${e.code}: ${e.userMessage}`,
    );
    expect(outcome).toEqual(objects ?? "invalid_file: We couldn't read f.pdf. Check that it is a PDF that opens on your device, then try again.");
  });
});
