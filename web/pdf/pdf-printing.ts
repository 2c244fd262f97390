// The shared print pieces: Print PDF's page selection (lenient about separators, one ascending
// set of pages), its options and limits, the print-only root of pictures with the dialog, and the
// reader's printing of a whole open document.

import { canvasToBlob, releaseCanvas } from "../toolkit/canvas";
import { cancelledError, throwIfAborted } from "../toolkit/errors";
import { describeRuns } from "../toolkit/format";
import { suffixedName } from "../toolkit/names";
import { invoke, listen, NATIVE } from "../host/hostBridge";
import { renderPage, type PdfDocument } from "../documents/pdfjs";
import { notAPageOrRange, pagesWord } from "./pdf-tools-common";
import type { PageSize } from "../documents/opened-pdf";

export type PageSetResult = { pages: number[] } | { error: string };

const ENTER_PRINT_PAGES = "Enter the pages to print, for example 1-3, 5.";
const PIECE = /^(\d*)-(\d*)$|^\d+$/;

export function parsePageRange(text: string, n: number): PageSetResult {
  const normalised = text.trim().replace(/\s*[-\u2013]\s*/g, "-");
  if (normalised === "") return { error: ENTER_PRINT_PAGES };
  const pages = new Set<number>();
  for (const piece of normalised.split(/[,;\s]+/).filter((p) => p !== "")) {
    const match = PIECE.exec(piece);
    if (!match || piece === "-") return { error: notAPageOrRange(piece) };
    const single = match[1] === undefined;
    const start = single ? Number(piece) : match[1] ? Number(match[1]) : 1;
    const end = single ? start : match[2] ? Number(match[2]) : n;
    if (start < 1 || end < 1) return { error: "Page numbers start at 1." };
    if (start > n || end > n) return { error: `This PDF has ${n} ${pagesWord(n)}, so "${piece}" is out of range.` };
    for (let page = Math.min(start, end); page <= Math.max(start, end); page++) pages.add(page);
  }
  if (pages.size === 0) return { error: ENTER_PRINT_PAGES };
  return { pages: [...pages].sort((a, b) => a - b) };
}

/** Print PDF's subset label for an ascending list without repeats. */
export function describePages(pages: readonly number[]): string {
  return describeRuns(pages);
}

// ---- options and limits ---------------------------------------------------------------------

export interface PrintOptions {
  pages: "all" | "custom";
  range: string;
  password: string;
}

export const PRINT_DEFAULTS: Readonly<PrintOptions> = Object.freeze({ pages: "all", range: "", password: "" });

export function normalizePrintOptions(options: Record<string, unknown> | null | undefined): PrintOptions {
  const o = options ?? {};
  return {
    pages: o.pages === "custom" ? "custom" : "all",
    range: typeof o.range === "string" ? o.range : "",
    password: typeof o.password === "string" ? o.password : "",
  };
}

/** The most pages prepared for printing in one run. */
export const MAX_PRINT_PAGES = 200;

export function tooManyPagesMessage(n: number): string {
  return `That's ${n} pages, more than the web tool can prepare for printing at once. Print up to 200 pages at a time by choosing a page range.`;
}

/** The print resolution falls as the number of chosen pages grows. */
export function printDpi(count: number): number {
  if (count <= 20) return 200;
  if (count <= 60) return 150;
  if (count <= 120) return 120;
  return 100;
}

/** PNG keeps few pages sharp; more pages are JPEG at 0.92. */
export function printImageFormat(count: number): { type: string; quality?: number } {
  return count <= 20 ? { type: "image/png" } : { type: "image/jpeg", quality: 0.92 };
}

/** Sheets are landscape when more than half of the pages are wider than high. */
export function landscapeSheets(sizes: readonly PageSize[]): boolean {
  return sizes.filter((s) => s.w > s.h).length * 2 > sizes.length;
}

/** A picture is turned when its orientation differs from the sheets'; a square never is. */
export function needsTurn(width: number, height: number, landscape: boolean): boolean {
  return width !== height && width > height !== landscape;
}

/** The name of the file of the chosen pages: report.pdf, pages 1-3 and 5 → report-pages-1-3_5.pdf. */
export function subsetName(name: string, pages: readonly number[]): string {
  return suffixedName(name, `pages-${describePages(pages).replaceAll(", ", "_")}`, "pdf");
}

// ---- pictures -------------------------------------------------------------------------------

export function rotateCanvasClockwise(canvas: HTMLCanvasElement): HTMLCanvasElement {
  const turned = document.createElement("canvas");
  turned.width = canvas.height;
  turned.height = canvas.width;
  const context = turned.getContext("2d");
  if (!context) throw new Error("no 2d context");
  context.translate(turned.width, 0);
  context.rotate(Math.PI / 2);
  context.drawImage(canvas, 0, 0);
  return turned;
}

// ---- the print root -------------------------------------------------------------------------

export const PRINT_ROOT_ID = "vorn-print-root";
export const PRINT_STYLE_ID = "vorn-print-style";
const IMAGE_WAIT_MS = 3000;

/** The print-only style: on paper only the root shows, one picture per sheet. */
export function printStyleText(rootId: string, pageRule: string): string {
  const root = `#${rootId}`;
  return `${root}{display:none}
@media print{
html,body{margin:0!important;padding:0!important;height:auto!important;min-height:0!important;max-height:none!important;overflow:visible!important;background:#fff!important}
body>*:not(${root}){display:none!important}
${root}{display:block!important}
${root} .fp{box-sizing:border-box;width:100%;height:100vh;padding:4mm;display:flex;align-items:center;justify-content:center;overflow:hidden;break-inside:avoid;page-break-inside:avoid;break-after:page;page-break-after:always}
${root} .fp:last-child{break-after:auto;page-break-after:auto}
${root} .fp img{max-width:100%;max-height:100%;object-fit:contain}
}
@page{${pageRule}}`;
}

export interface PrintSheets {
  /** Removes these sheets, unless a later print has replaced them already. */
  remove(): void;
}

interface MountedRoot {
  root: HTMLElement;
  style: HTMLStyleElement;
  urls: string[];
}

let mounted: MountedRoot | undefined;

function unmount(which: MountedRoot | undefined): void {
  if (!which || which !== mounted) return;
  mounted = undefined;
  which.root.remove();
  which.style.remove();
  for (const url of which.urls) URL.revokeObjectURL(url);
}

function imageReady(image: HTMLImageElement): Promise<void> {
  const decoded = image.decode().catch(() => undefined);
  return Promise.race([decoded, new Promise<void>((resolve) => setTimeout(resolve, IMAGE_WAIT_MS))]);
}

/**
 * Replaces the page's print root by one sheet per picture (one root at a time, for Print PDF
 * and the reader alike); resolves when the pictures are ready.
 */
export async function mountPrintPages(images: readonly Blob[], pageRule: string): Promise<PrintSheets> {
  unmount(mounted);
  const urls = images.map((image) => URL.createObjectURL(image));
  const style = document.createElement("style");
  style.id = PRINT_STYLE_ID;
  style.textContent = printStyleText(PRINT_ROOT_ID, pageRule);
  document.head.append(style);
  const root = document.createElement("div");
  root.id = PRINT_ROOT_ID;
  root.setAttribute("aria-hidden", "true");
  const pictures = urls.map((url) => {
    const box = document.createElement("div");
    box.className = "fp";
    const image = document.createElement("img");
    image.alt = "";
    image.src = url;
    box.append(image);
    root.append(box);
    return image;
  });
  document.body.append(root);
  const mine: MountedRoot = { root, style, urls };
  mounted = mine;
  for (const image of pictures) await imageReady(image);
  return { remove: () => unmount(mine) };
}

export async function mountPrintRoot(images: readonly Blob[], landscape: boolean): Promise<void> {
  await mountPrintPages(images, landscape ? "margin:0;size:landscape" : "margin:0");
}

export function clearPrintRoot(): void {
  unmount(mounted);
}

// ---- the print dialog -----------------------------------------------------------------------

export type PrintOutcome = "printed" | "cancelled" | "failed" | "busy";

const PRINT_COMMAND = "print_page";

/**
 * Opens the system print dialog for the page; resolves once it has been asked for, with how the
 * job ended to come. Inside the host the page asks the host to print it (print() does nothing
 * while automation drives the view) and hears the end on the "print" channel; elsewhere print()
 * returns when it is done.
 */
export async function openPrintDialog(): Promise<{ ended: Promise<PrintOutcome> }> {
  if (!NATIVE) {
    window.print();
    return { ended: Promise.resolve("printed") };
  }
  let stop = (): void => undefined;
  const ended = new Promise<PrintOutcome>((resolve) => {
    stop = listen("print", (payload) => {
      stop();
      const outcome = (payload as { outcome?: unknown } | null)?.outcome;
      resolve(outcome === "printed" || outcome === "cancelled" || outcome === "busy" ? outcome : "failed");
    });
  });
  try {
    await invoke(PRINT_COMMAND);
  } catch (failure) {
    stop();
    throw failure;
  }
  return { ended };
}

// ---- the reader's printing ------------------------------------------------------------------

const READER_PRINT_PIXELS = 8_000_000;
const READER_PRINT_DPI = 150;
const READER_SHEETS_LIFE_MS = 60_000;

/**
 * Prints every page of an open document as pictures on print-only sheets of the page. Resolves
 * once the dialog has been opened; the sheets go when the host says the job ended.
 */
export async function printDocument(
  doc: PdfDocument,
  signal: AbortSignal,
  onProgress: (done: number, total: number) => void,
): Promise<void> {
  const total = doc.numPages;
  const images: Blob[] = [];
  let first: PageSize | undefined;
  for (let n = 1; n <= total; n++) {
    throwIfAborted(signal);
    const page = await doc.getPage(n);
    if (n === 1) {
      const viewport = page.getViewport({ scale: 1 });
      first = { w: viewport.width, h: viewport.height };
    }
    const { canvas } = await renderPage(page, { scale: READER_PRINT_DPI / 72, maxPixels: READER_PRINT_PIXELS, intent: "print", signal });
    try {
      images.push(await canvasToBlob(canvas, "image/jpeg", 0.92));
    } finally {
      releaseCanvas(canvas);
      page.cleanup();
    }
    onProgress(n, total);
  }
  const size = first ? `${first.w}pt ${first.h}pt` : "auto";
  const sheets = await mountPrintPages(images, `size:${size};margin:0`);
  if (signal.aborted) {
    sheets.remove();
    throw cancelledError();
  }
  let ended: Promise<unknown>;
  try {
    ({ ended } = await openPrintDialog());
  } catch (failure) {
    sheets.remove();
    throw failure;
  }
  // The host says when its job has taken the pages; elsewhere print() may return before they
  // are spooled, so they stay a minute.
  const taken = NATIVE ? ended.catch(() => undefined) : new Promise((resolve) => setTimeout(resolve, READER_SHEETS_LIFE_MS));
  void taken.then(() => sheets.remove());
}

// ---- the editor's words ---------------------------------------------------------------------

export type PrintFileState =
  | { status: "none" }
  | { status: "loading" }
  | { status: "ok"; count: number }
  | { status: "password"; wrong: boolean }
  | { status: "error" };

export const UNREADABLE_PRINT_TEXT = "This file couldn't be read as a PDF. Pick another file.";

/** The pages that would print, or the parser's sentence. */
export function pagesToPrint(state: PrintFileState, options: PrintOptions): PageSetResult | undefined {
  if (state.status !== "ok") return undefined;
  if (options.pages !== "custom") return { pages: Array.from({ length: state.count }, (_, i) => i + 1) };
  return parsePageRange(options.range, state.count);
}

export function printBlockingReason(state: PrintFileState, options: PrintOptions): string | undefined {
  switch (state.status) {
    case "none":
      return undefined;
    case "loading":
      return "Reading the PDF…";
    case "password":
      return state.wrong ? "That password didn't open this PDF. Check it and try again." : "Enter the PDF's password above to continue.";
    case "error":
      return UNREADABLE_PRINT_TEXT;
    case "ok": {
      const chosen = pagesToPrint(state, options)!;
      if ("error" in chosen) return chosen.error;
      return chosen.pages.length > MAX_PRINT_PAGES ? tooManyPagesMessage(chosen.pages.length) : undefined;
    }
  }
}

export function printStatusLine(state: PrintFileState, options: PrintOptions): string {
  switch (state.status) {
    case "none":
      return "";
    case "loading":
      return "Reading the PDF…";
    case "password":
      return state.wrong ? "That password didn't open this PDF." : "This PDF is password protected. Enter its password to print it.";
    case "error":
      return UNREADABLE_PRINT_TEXT;
    case "ok": {
      const line = `${state.count} ${pagesWord(state.count)}`;
      const chosen = pagesToPrint(state, options)!;
      if (options.pages !== "custom" || "error" in chosen || chosen.pages.length === 0) return line;
      return `${line}, ${chosen.pages.length} selected`;
    }
  }
}
