// The reading layer over pdf.js: load the library on first use, open bytes (with or without a
// password), render pages, close documents. pdf.js parses in its own worker from /vendor/.

import type { PDFDocumentProxy, PDFPageProxy } from "pdfjs-dist";
import { fitPixels, MAX_CANVAS_PIXELS } from "../toolkit/canvas";
import {
  cancelledError,
  EngineError,
  invalidFileError,
  passwordError,
  toolLoadError,
} from "../toolkit/errors";
import { vendorAssets } from "../imaging/vendor";
import { PDF_HINT } from "./pdflib";

export type Pdfjs = typeof import("pdfjs-dist");
export type PdfDocument = PDFDocumentProxy;
export type PdfPage = PDFPageProxy;

// This web view's streams have no async iterator, which pdf.js's text reading needs.
function polyfillStreamIterator(): void {
  const proto = (globalThis as unknown as { ReadableStream?: { prototype: Record<symbol, unknown> } }).ReadableStream?.prototype;
  if (!proto || proto[Symbol.asyncIterator]) return;
  proto[Symbol.asyncIterator] = async function* iterate(this: ReadableStream) {
    const reader = this.getReader();
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) return;
        yield value;
      }
    } finally {
      reader.releaseLock();
    }
  };
}

let loading: Promise<Pdfjs> | undefined;

export function loadPdfjs(): Promise<Pdfjs> {
  loading ??= import("pdfjs-dist").then(
    (pdfjs) => {
      polyfillStreamIterator();
      pdfjs.GlobalWorkerOptions.workerSrc = vendorAssets.pdfjs.workerSrc;
      return pdfjs;
    },
    (failure: unknown) => {
      loading = undefined;
      console.error("[engine] pdf.js", failure);
      throw toolLoadError();
    },
  );
  return loading;
}

export interface OpenPdfOptions {
  password?: string | undefined;
  signal?: AbortSignal | undefined;
  name?: string | undefined;
}

export async function openPdf(bytes: ArrayBuffer | Uint8Array, options: OpenPdfOptions = {}): Promise<PdfDocument> {
  const pdfjs = await loadPdfjs();
  const { password, signal, name } = options;
  if (signal?.aborted) throw cancelledError();
  const task = pdfjs.getDocument({
    data: bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes),
    ...(password !== undefined ? { password } : {}),
    cMapUrl: vendorAssets.pdfjs.cMapUrl,
    cMapPacked: true,
    standardFontDataUrl: vendorAssets.pdfjs.standardFontDataUrl,
    wasmUrl: vendorAssets.pdfjs.wasmUrl,
    iccUrl: vendorAssets.pdfjs.iccUrl,
    // Off by default on a non-http origin, which would also turn off colour management.
    useWorkerFetch: true,
    enableXfa: false,
  });
  const destroy = (): void => void task.destroy().catch(() => undefined);
  signal?.addEventListener("abort", destroy, { once: true });
  try {
    return await task.promise;
  } catch (failure) {
    // A task that failed still holds its parser worker and the file's bytes.
    destroy();
    if (signal?.aborted) throw cancelledError();
    if ((failure as { name?: unknown } | null)?.name === "PasswordException") {
      const wrong = (failure as { code?: unknown }).code === 2 || (password !== undefined && password !== "");
      throw passwordError(wrong);
    }
    console.warn("[engine] pdf open", failure);
    throw invalidFileError(name, PDF_HINT);
  } finally {
    signal?.removeEventListener("abort", destroy);
  }
}

export interface RenderOptions {
  scale?: number;
  maxPixels?: number;
  intent?: "display" | "print";
  background?: string;
  signal?: AbortSignal | undefined;
}

export interface RenderResult {
  canvas: HTMLCanvasElement;
  width: number;
  height: number;
}

export async function renderPage(page: PdfPage, options: RenderOptions = {}): Promise<RenderResult> {
  const { scale = 2, maxPixels = MAX_CANVAS_PIXELS, intent = "display", background = "#ffffff", signal } = options;
  if (signal?.aborted) throw cancelledError();
  const base = page.getViewport({ scale: 1 });
  const fit = fitPixels(base.width * scale, base.height * scale, maxPixels);
  const viewport = page.getViewport({ scale: scale * fit.scale });
  const canvas = document.createElement("canvas");
  canvas.width = Math.max(1, Math.floor(viewport.width));
  canvas.height = Math.max(1, Math.floor(viewport.height));
  const task = page.render({ canvas, viewport, intent, background });
  const onAbort = (): void => task.cancel();
  signal?.addEventListener("abort", onAbort, { once: true });
  try {
    await task.promise;
  } catch (failure) {
    canvas.width = canvas.height = 0;
    if (signal?.aborted) throw cancelledError();
    throw failure;
  } finally {
    signal?.removeEventListener("abort", onAbort);
  }
  return { canvas, width: canvas.width, height: canvas.height };
}

/**
 * Fails with invalid_file when the page tree pdf.js read does not hold together. When a tree
 * does not hold the pages its /Count says, pdf.js walks it instead and ends its page list with
 * the entry where the walk broke (a missing object, a loop), while pdf-lib, which writes the
 * tools' files, walks past it: the two would see different pages. Loading the last page finds it.
 */
export async function checkPageTree(doc: PdfDocument, name?: string): Promise<void> {
  if (doc.numPages < 1) throw invalidFileError(name, PDF_HINT);
  try {
    await doc.getPage(doc.numPages);
  } catch (failure) {
    console.warn("[engine] pdf page tree", failure);
    throw invalidFileError(name, PDF_HINT);
  }
}

export function closePdf(doc: PdfDocument | null | undefined): void {
  if (!doc) return;
  try {
    void doc.loadingTask.destroy().catch(() => undefined);
  } catch {
    // Closing never fails.
  }
}

export { EngineError };
