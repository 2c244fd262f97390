// A document's pages as the page objects its page tree holds, in order, as each of the two PDF
// libraries reads them. A damaged tree (a node whose /Count is wrong) can show one page twice in
// pdf.js, which believes the counts, and another page in its place in pdf-lib, which walks the
// kids: the tools must then write nothing from it, since what they would write is not what
// they showed. DOM-free.

import type { PDFDocument } from "@cantoo/pdf-lib";
import type { PdfDocument, PdfPage } from "./pdfjs";
import { cancelledError } from "../toolkit/errors";

/** One entry per page: "<object number> <generation>". */
export type PageList = readonly string[];

const refKey = (num: number, gen: number): string => `${num} ${gen}`;

/** A pdf.js page's object. */
export function pageKey(page: PdfPage): string {
  // A page without an object of its own (an XFA form's) matches nothing pdf-lib writes.
  return page.ref ? refKey(page.ref.num, page.ref.gen) : "none";
}

// Pages asked of pdf.js's worker at once: one at a time, each waits for a round trip.
const ASKED_AT_ONCE = 128;

/** The pages pdf.js shows, without rendering any: each page's object, in page order. */
export async function shownPageList(doc: PdfDocument, signal?: AbortSignal): Promise<PageList> {
  const pages: string[] = [];
  for (let first = 1; first <= doc.numPages; first += ASKED_AT_ONCE) {
    if (signal?.aborted) throw cancelledError();
    const last = Math.min(doc.numPages, first + ASKED_AT_ONCE - 1);
    const asked = [];
    for (let n = first; n <= last; n++) asked.push(doc.getPage(n));
    for (const page of await Promise.all(asked)) pages.push(pageKey(page));
  }
  return pages;
}

/** The pages pdf-lib writes, in page order. */
export function writtenPageList(doc: PDFDocument): PageList {
  return doc.getPages().map((page) => refKey(page.ref.objectNumber, page.ref.generationNumber));
}

export function isPageList(value: unknown): value is PageList {
  return Array.isArray(value) && value.every((entry) => typeof entry === "string");
}

/** Whether the writer holds exactly the shown pages, in the shown order. */
export function samePages(shown: PageList, written: PageList): boolean {
  return shown.length === written.length && shown.every((page, i) => page === written[i]);
}

/** The first 1-based position where the two lists part, for the console. */
export function firstDifference(shown: PageList, written: PageList): number {
  let i = 0;
  while (i < shown.length && i < written.length && shown[i] === written[i]) i++;
  return i + 1;
}
