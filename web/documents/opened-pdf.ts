// Opening a chosen PDF for a view: the one way the editors, the conversions and the reader open
// a file with pdf.js, learn its pages and ask for its password, and close it again.

import { useEffect, useState } from "react";
import { cancelledError, EngineError, invalidFileError } from "../toolkit/errors";
import { hasImpossibleKeyLength } from "./pdf-encryption";
import { PDF_HINT } from "./pdflib";
import { checkPageTree, closePdf, openPdf, type PdfDocument } from "./pdfjs";
import { shownPageList, type PageList } from "./page-list";

export interface PageSize {
  w: number;
  h: number;
}

export interface OpenedFile {
  doc: PdfDocument;
  count: number;
  /** Displayed sizes (scale 1) of the first pages, as many as asked for. */
  sizes: PageSize[];
  /** The page objects shown, when asked for: what a tool that writes the file must find in it. */
  shown?: PageList;
}

export type OpenedPdf =
  | { status: "loading" }
  | ({ status: "ok" } & OpenedFile)
  | { status: "password"; wrong: boolean }
  | { status: "invalid"; message: string };

export interface OpenFileOptions {
  password?: string | undefined;
  /** The file's name for messages. */
  name?: string | undefined;
  /** How many of the first pages to measure, given the page count (at least 1). */
  measure?: ((count: number) => number) | undefined;
  /** Whether to list the page objects as well. */
  listPages?: boolean | undefined;
  signal?: AbortSignal | undefined;
}

/**
 * Opens a file, checks its page tree and measures its first pages. The document is closed on
 * every failure and when the signal is aborted before it is handed back.
 */
export async function openPdfFile(file: Blob, options: OpenFileOptions = {}): Promise<OpenedFile> {
  const { password, name, signal } = options;
  const given = typeof password === "string" && password !== "";
  const bytes = new Uint8Array(await file.arrayBuffer());
  if (signal?.aborted) throw cancelledError();
  let doc: PdfDocument;
  try {
    doc = await openPdf(bytes, { ...(given ? { password } : {}), signal, name });
  } catch (failure) {
    // A key no password can make: damaged, not locked.
    if (failure instanceof EngineError && failure.code === "password" && !given) {
      if (hasImpossibleKeyLength(new Uint8Array(await file.arrayBuffer()))) throw invalidFileError(name, PDF_HINT);
    }
    throw failure;
  }
  try {
    await checkPageTree(doc, name);
    const sizes: PageSize[] = [];
    const measured = Math.min(doc.numPages, Math.max(1, options.measure?.(doc.numPages) ?? 1));
    for (let n = 1; n <= measured; n++) {
      if (signal?.aborted) throw cancelledError();
      const viewport = (await doc.getPage(n)).getViewport({ scale: 1 });
      sizes.push({ w: viewport.width, h: viewport.height });
    }
    if (signal?.aborted) throw cancelledError();
    if (!options.listPages) return { doc, count: doc.numPages, sizes };
    return { doc, count: doc.numPages, sizes, shown: await shownPageList(doc, signal) };
  } catch (failure) {
    closePdf(doc);
    if (signal?.aborted) throw cancelledError();
    throw failure instanceof EngineError ? failure : invalidFileError(name, PDF_HINT);
  }
}

// A document opened by a run for the view that shows its result, so the view does not parse
// the same bytes again. One at a time: a newer one closes an older one nobody took.
let handed: { file: Blob; opened: OpenedFile } | undefined;

export function handOverOpened(file: Blob, opened: OpenedFile): void {
  if (handed) closePdf(handed.opened.doc);
  handed = { file, opened };
}

function takeOpened(file: Blob): OpenedFile | undefined {
  if (handed?.file !== file) return undefined;
  const { opened } = handed;
  handed = undefined;
  return opened;
}

export interface UseOpenedPdfOptions {
  name?: string | undefined;
  measure?: ((count: number) => number) | undefined;
  listPages?: boolean | undefined;
}

/**
 * The chosen file opened with its password (none when empty). A new file, password or name, or
 * leaving the view, closes the document, also one still opening.
 */
export function useOpenedPdf(file: Blob | undefined, password: string | undefined, options: UseOpenedPdfOptions = {}): OpenedPdf {
  const [state, setState] = useState<OpenedPdf>({ status: "loading" });
  const name = options.name ?? (file instanceof File ? file.name : undefined);
  const { measure, listPages } = options;
  useEffect(() => {
    setState({ status: "loading" });
    if (!file) return;
    const controller = new AbortController();
    const given = typeof password === "string" && password !== "";
    let opened: PdfDocument | undefined;
    const ready = (result: OpenedFile) => {
      if (controller.signal.aborted) {
        closePdf(result.doc);
        return;
      }
      opened = result.doc;
      setState({ status: "ok", ...result });
    };
    const handedOver = given ? undefined : takeOpened(file);
    if (handedOver) {
      ready(handedOver);
    } else {
      openPdfFile(file, { password: given ? password : undefined, name, measure, listPages, signal: controller.signal }).then(ready, (failure: unknown) => {
        if (controller.signal.aborted) return;
        const engine = failure instanceof EngineError ? failure : invalidFileError(name, PDF_HINT);
        setState(engine.code === "password" ? { status: "password", wrong: given } : { status: "invalid", message: engine.message });
      });
    }
    return () => {
      controller.abort();
      closePdf(opened);
    };
  }, [file, password, name, measure, listPages]);
  return state;
}
