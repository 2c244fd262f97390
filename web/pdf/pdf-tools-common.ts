// Shared by the PDF page tools on the page and in the PDF worker: the strict page-group grammar
// and its formatters, the page sets settled against the real page count, the opener of the
// editing tools, and output names and progress. DOM-free.

import type { PDFDocument } from "@cantoo/pdf-lib";
import { EngineError, invalidFileError } from "../toolkit/errors";
import { describeRuns } from "../toolkit/format";
import { baseName, OUTPUT_MIME, suffixedName } from "../toolkit/names";
import { openPdfLib, PDF_HINT } from "../documents/pdflib";
import { hasImpossibleKeyLength } from "../documents/pdf-encryption";
import { firstDifference, isPageList, samePages, writtenPageList, type PageList } from "../documents/page-list";

export type PageGroup = number[];

export type PageGroupsResult = { ok: true; groups: PageGroup[] } | { ok: false; error: string };

export const ENTER_PAGES = "Enter the pages you want, for example 1-3, 5.";
export const PICK_PAGE_TO_EXTRACT = "Pick at least one page to extract.";
export const PICK_PAGE_TO_REMOVE = "Pick at least one page to remove.";
export const LEAVE_ONE_PAGE = "A PDF needs at least one page. Leave at least one page in.";

/** "pages", or "page" for one. */
export function pagesWord(n: number): string {
  return n === 1 ? "page" : "pages";
}

export function notAPageOrRange(piece: string): string {
  return `"${piece}" isn't a page or a range. Use numbers like 1-3, 5.`;
}

const SINGLE = /^\d+$/;
const RANGE = /^(\d*)\s*[-\u2013\u2014]\s*(\d*)$/;

export function parsePageGroups(text: string, n: number): PageGroupsResult {
  const pieces = text
    .split(/[,;]+/)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "");
  if (pieces.length === 0) return { ok: false, error: ENTER_PAGES };
  const groups: PageGroup[] = [];
  for (const piece of pieces) {
    let start: number;
    let end: number;
    const range = RANGE.exec(piece);
    if (SINGLE.test(piece)) {
      start = end = Number(piece);
    } else if (range && (range[1] !== "" || range[2] !== "")) {
      start = range[1] ? Number(range[1]) : 1;
      end = range[2] ? Number(range[2]) : n;
    } else {
      return { ok: false, error: notAPageOrRange(piece) };
    }
    for (const page of [start, end]) {
      if (page < 1 || page > n) {
        return { ok: false, error: `This PDF has ${n} ${pagesWord(n)}, so ${page} isn't a page in it.` };
      }
    }
    if (start > end) return { ok: false, error: `${piece} runs backwards. Write it as ${end}-${start}.` };
    const group: PageGroup = [];
    for (let page = start; page <= end; page++) group.push(page);
    groups.push(group);
  }
  return { ok: true, groups };
}

/** The file-name label of a page group: "7", "3-5", "1,4,9" or "12-pages". */
export function describePageGroup(group: readonly number[]): string {
  if (group.length === 1) return String(group[0]);
  if (group.every((page, i) => i === 0 || page === group[i - 1]! + 1)) return `${group[0]}-${group.at(-1)}`;
  if (group.length <= 5) return group.join(",");
  return `${group.length}-pages`;
}

/** Any list of pages (any order, repeats allowed) as "1-3, 5". */
export function formatPageRanges(pages: readonly number[]): string {
  return describeRuns([...new Set(pages)].sort((a, b) => a - b));
}

/** The distinct whole numbers 1..n of a list, ascending. */
export function validPages(values: readonly unknown[], n: number): number[] {
  const pages = values.filter((v): v is number => Number.isInteger(v) && (v as number) >= 1 && (v as number) <= n);
  return [...new Set(pages)].sort((a, b) => a - b);
}

export type SplitSpec =
  | { mode: "every" }
  | { mode: "ranges"; ranges: string }
  | { mode: "pick"; pages: number[] };

export function resolveSplitGroups(spec: SplitSpec, n: number): PageGroup[] {
  if (spec.mode === "every") return Array.from({ length: n }, (_, i) => [i + 1]);
  if (spec.mode === "ranges") {
    const parsed = parsePageGroups(spec.ranges ?? "", n);
    if (!parsed.ok) throw new EngineError("invalid_file", parsed.error);
    return parsed.groups;
  }
  const pages = validPages(Array.isArray(spec.pages) ? spec.pages : [], n);
  if (pages.length === 0) throw new EngineError("invalid_file", PICK_PAGE_TO_EXTRACT);
  return [pages];
}

export function pagesToKeep(remove: readonly unknown[], n: number): number[] {
  const dropped = new Set(validPages(remove, n));
  if (dropped.size === 0) throw new EngineError("invalid_file", PICK_PAGE_TO_REMOVE);
  const kept: number[] = [];
  for (let page = 1; page <= n; page++) if (!dropped.has(page)) kept.push(page);
  if (kept.length === 0) throw new EngineError("invalid_file", LEAVE_ONE_PAGE);
  return kept;
}

// ---- the opener of the editing tools ----------------------------------------------------------

/** A walk that never ends or goes too deep, as in a looping or absurdly nested page tree. */
export function isStackOverflow(failure: unknown): boolean {
  return failure instanceof RangeError && /call stack/i.test(failure.message);
}

/**
 * The page count pdf-lib reads, its pages checked against the page objects the editor showed
 * (pdf.js's) when there is a list: a file the two read differently, or whose page tree pdf-lib
 * cannot walk, is damaged, and the run writes nothing from it.
 */
export function checkedPageCount(doc: PDFDocument, name: string, shown?: unknown): number {
  let written: PageList;
  try {
    written = writtenPageList(doc);
  } catch (failure) {
    if (!isStackOverflow(failure)) throw failure;
    console.warn("[engine] pdf-lib pages", failure);
    throw invalidFileError(name, PDF_HINT);
  }
  if (written.length === 0 || (isPageList(shown) && !samePages(shown, written))) {
    const at = isPageList(shown) ? `, shown ${shown.length}, first other at ${firstDifference(shown, written)}` : "";
    console.warn(`[engine] pdf-lib pages: ${written.length}${at}`);
    throw invalidFileError(name, PDF_HINT);
  }
  return written.length;
}

export async function openPdfLibWithPassword(
  bytes: ArrayBuffer | Uint8Array,
  options: { password?: string | undefined; name: string; parseSpeed?: number | undefined },
): Promise<PDFDocument> {
  const { name } = options;
  const given = typeof options.password === "string" && options.password !== "";
  try {
    if (given) return await openPdfLib(bytes, { password: options.password, name, parseSpeed: options.parseSpeed });
    // The empty password opens files that carry only an owner password, without asking. Asking
    // for decryption costs a plain file a second pass, so only encrypted files get it.
    try {
      return await openPdfLib(bytes, { name, parseSpeed: options.parseSpeed });
    } catch (failure) {
      if (!(failure instanceof EngineError && failure.code === "password")) throw failure;
    }
    return await openPdfLib(bytes, { password: "", name, parseSpeed: options.parseSpeed });
  } catch (failure) {
    if (failure instanceof EngineError && failure.code === "password") {
      if (!given && hasImpossibleKeyLength(bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes))) {
        throw invalidFileError(name, PDF_HINT);
      }
      throw new EngineError(
        "password",
        given
          ? `That password didn't open ${name}. Check it and try again.`
          : `${name} is password protected. Enter its password, then try again.`,
      );
    }
    if (failure instanceof EngineError) throw failure;
    throw invalidFileError(name, PDF_HINT);
  }
}

// ---- requests, names and progress -------------------------------------------------------------

export interface MergeEntry {
  name: string;
  bytes: ArrayBuffer;
  password?: string;
  /** The pages the editor showed; the run refuses a file whose writer holds others. */
  shown?: PageList;
}

export type PdfToolsRequest =
  | { op: "merge"; files: MergeEntry[] }
  | { op: "split"; name: string; bytes: ArrayBuffer; split: SplitSpec; password?: string; shown?: PageList }
  | { op: "remove"; name: string; bytes: ArrayBuffer; remove: number[]; password?: string; shown?: PageList };

/** A written PDF: its bytes, or, when large, a Blob already holding them. */
export type PdfOutput = ArrayBuffer | Blob;

export interface PdfToolsResult {
  outputs: PdfOutput[];
  groups?: PageGroup[];
}

export function mergedName(firstName: string): string {
  return suffixedName(firstName, "merged", "pdf");
}

export function splitName(name: string, group: readonly number[]): string {
  return `${baseName(name)}-${group.length === 1 ? "page" : "pages"}-${describePageGroup(group)}.pdf`;
}

export function removedName(name: string): string {
  return suffixedName(name, "pages-removed", "pdf");
}

/** Merge: reading the files is the first 15 % of the run, the worker the rest. */
export const MERGE_READ_SHARE = 0.15;
/** Split and remove: reading the one file is the first 10 %. */
export const SINGLE_READ_SHARE = 0.1;

export function mergeReadProgress(index: number, count: number): number {
  return ((index + 1) / count) * MERGE_READ_SHARE;
}

export function workerShare(readShare: number, p: number): number {
  return readShare + p * (1 - readShare);
}

/** The output as a PDF Blob; a Blob from the worker is used as it is, not copied. */
export function pdfBlob(output: PdfOutput): Blob {
  return new Blob([output], { type: OUTPUT_MIME.pdf });
}

/** A byte array's own buffer when it covers all of it, else a copy of just its bytes. */
export function toTransferableBuffer(bytes: Uint8Array): ArrayBuffer {
  if (bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength && bytes.buffer instanceof ArrayBuffer) {
    return bytes.buffer;
  }
  return bytes.slice().buffer as ArrayBuffer;
}
