import { describe, expect, test } from "vitest";
import * as pdfLib from "@cantoo/pdf-lib";
// @ts-expect-error: a plain script shared with the end-to-end tests
import { makePdf, miscountedPagesPdf } from "../../tests/e2e/pdf-fixtures.mjs";
import { samePages, shownPageList, writtenPageList } from "./page-list";
import type { PdfDocument } from "./pdfjs";

// pdf.js's own Node build reads the file as the web view's copy does.
async function pdfjsDoc(bytes: Uint8Array): Promise<PdfDocument> {
  const pdfjs = await import("pdfjs-dist/legacy/build/pdf.mjs");
  return (await pdfjs.getDocument({ data: bytes, verbosity: 0 }).promise) as unknown as PdfDocument;
}

const pageOf = (list: readonly string[], objects: readonly string[]) => list.map((ref) => objects.indexOf(ref) + 1);

describe("the pages each library reads", () => {
  test("node counts that are wrong: pdf.js shows page 7 twice and never 12, pdf-lib all twelve", async () => {
    const bytes = new Uint8Array(miscountedPagesPdf() as Buffer);
    const shown = await shownPageList(await pdfjsDoc(bytes.slice()));
    const written = writtenPageList(await pdfLib.PDFDocument.load(bytes, { updateMetadata: false }));
    expect(pageOf(shown, written)).toEqual([1, 2, 3, 4, 5, 6, 7, 7, 8, 9, 10, 11]);
    expect(pageOf(written, written)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]);
    expect(samePages(shown, written)).toBe(false);
  });

  test("a sound file: the same page objects in the same order", async () => {
    const bytes = new Uint8Array((await makePdf({ pages: 5 })) as Buffer);
    const shown = await shownPageList(await pdfjsDoc(bytes.slice()));
    const written = writtenPageList(await pdfLib.PDFDocument.load(bytes, { updateMetadata: false }));
    expect(shown).toHaveLength(5);
    expect(samePages(shown, written)).toBe(true);
  });

  test.each([
    [["4 0", "6 0"], ["4 0", "6 0"], true],
    [["4 0", "6 0"], ["6 0", "4 0"], false],
    [["4 0"], ["4 0", "6 0"], false],
    [["4 0", "6 0"], ["4 0", "6 1"], false],
  ])("%j against %j: %s", (shown, written, same) => {
    expect(samePages(shown, written)).toBe(same);
  });
});
