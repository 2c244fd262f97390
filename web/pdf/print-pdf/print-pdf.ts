// Print PDF: the chosen pages as pictures on print-only sheets of the page, the system print
// dialog, and as the result the PDF of exactly what was printed.

import { canvasToBlob, releaseCanvas } from "../../toolkit/canvas";
import type { PDFDocument } from "@cantoo/pdf-lib";
import { cancelledError, EngineError, invalidFileError, throwIfAborted, toEngineError } from "../../toolkit/errors";
import type { ToolEngine, ToolOutput } from "../../toolkit/contract";
import { extractPages } from "../extract-pages";
import { loadPdfLib, PDF_HINT, savePdfBlob } from "../../documents/pdflib";
import { checkPageTree, closePdf, openPdf, renderPage, type PdfDocument } from "../../documents/pdfjs";
import { openPdfLibWithPassword } from "../pdf-tools-common";
import {
  clearPrintRoot,
  landscapeSheets,
  MAX_PRINT_PAGES,
  mountPrintRoot,
  needsTurn,
  normalizePrintOptions,
  openPrintDialog,
  parsePageRange,
  printDpi,
  printImageFormat,
  rotateCanvasClockwise,
  subsetName,
  tooManyPagesMessage,
} from "../pdf-printing";
import type { PageSize } from "../../documents/opened-pdf";
import { pageKey, samePages, writtenPageList, type PageList } from "../../documents/page-list";

/** The 1-based pages to print, or the sentence that refuses the choice. */
export function chosenPages(pages: "all" | "custom", range: string, count: number): number[] {
  if (pages !== "custom") return Array.from({ length: count }, (_, i) => i + 1);
  const parsed = parsePageRange(range, count);
  if ("error" in parsed) throw new EngineError("invalid_file", parsed.error);
  return parsed.pages;
}

/** The file opened for writing, or undefined when pdf-lib cannot open it (the sheets still print). */
export async function openWriter(name: string, bytes: Uint8Array, password: string): Promise<PDFDocument | undefined> {
  try {
    return await openPdfLibWithPassword(bytes, { password, name });
  } catch (failure) {
    console.warn("[engine] print-pdf subset", failure);
    return undefined;
  }
}

/**
 * The PDF of what was printed: the chosen file itself when every page was chosen, else a file of
 * the chosen pages. A file locked only by an owner password opens with the empty one, as in the
 * other PDF tools, so the subset holds the chosen pages and no more. `printed` are the page
 * objects pdf.js drew, one per chosen page: where pdf-lib finds others at those places (a damaged
 * page tree the two read differently), the run fails, since the file would not be what was
 * printed. Without a writer, the chosen file stands in.
 */
export async function printedFile(
  file: File,
  source: PDFDocument | undefined,
  chosen: readonly number[],
  count: number,
  printed: PageList,
): Promise<ToolOutput> {
  const whole: ToolOutput = { name: file.name, blob: file, local: true };
  if (!source) return whole;
  let written: PageList | undefined;
  try {
    written = writtenPageList(source);
  } catch (failure) {
    console.warn("[engine] print-pdf pages", failure);
  }
  if (!written || written.length !== count || !samePages(printed, chosen.map((n) => written[n - 1] ?? ""))) {
    console.warn(`[engine] print-pdf: pdf-lib holds ${written?.length ?? "no"} pages, other than the ${count} printed`);
    throw invalidFileError(file.name, PDF_HINT);
  }
  if (chosen.length === count) return whole;
  try {
    const lib = await loadPdfLib();
    const subset = await extractPages(lib, source, [...chosen]);
    return { name: subsetName(file.name, [...chosen]), blob: await savePdfBlob(subset), local: true };
  } catch (failure) {
    console.warn("[engine] print-pdf subset", failure);
    return whole;
  }
}

const engine: ToolEngine = {
  async run({ files, options, signal, onProgress }) {
    const file = files[0];
    if (!file) throw new EngineError("invalid_file", "Choose a PDF to print.");
    const { pages, range, password } = normalizePrintOptions(options);
    onProgress(0);
    let doc: PdfDocument | undefined;
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      throwIfAborted(signal);
      // pdf.js may take over the buffer it is given; the bytes stay for the subset file.
      doc = await openPdf(bytes.slice(), { ...(password !== "" ? { password } : {}), signal, name: file.name });
      await checkPageTree(doc, file.name);
      const count = doc.numPages;
      const chosen = chosenPages(pages, range, count);
      if (chosen.length > MAX_PRINT_PAGES) throw new EngineError("too_large", tooManyPagesMessage(chosen.length));

      // pdf-lib reads the file while the sheets are drawn; the bytes are not touched meanwhile.
      const writer = openWriter(file.name, bytes, password);
      const sizes: PageSize[] = [];
      const printed: string[] = [];
      for (const n of chosen) {
        const page = await doc.getPage(n);
        const viewport = page.getViewport({ scale: 1 });
        sizes.push({ w: viewport.width, h: viewport.height });
        printed.push(pageKey(page));
      }
      const landscape = landscapeSheets(sizes);
      const scale = printDpi(chosen.length) / 72;
      const format = printImageFormat(chosen.length);
      let images: Blob[] = [];
      for (const [index, n] of chosen.entries()) {
        throwIfAborted(signal);
        const page = await doc.getPage(n);
        const { canvas } = await renderPage(page, { scale, intent: "print", signal });
        let picture = canvas;
        try {
          if (needsTurn(canvas.width, canvas.height, landscape)) picture = rotateCanvasClockwise(canvas);
          images.push(await canvasToBlob(picture, format.type, format.quality));
        } finally {
          releaseCanvas(canvas);
          releaseCanvas(picture);
          page.cleanup();
        }
        onProgress(((index + 1) / chosen.length) * 0.85);
      }
      closePdf(doc);
      doc = undefined;

      const result = await printedFile(file, await writer, chosen, count, printed);
      throwIfAborted(signal);
      await mountPrintRoot(images, landscape);
      images = [];
      throwIfAborted(signal);
      onProgress(1);
      await openPrintDialog();
      return [result];
    } catch (failure) {
      if (signal.aborted) {
        clearPrintRoot();
        throw cancelledError();
      }
      throw toEngineError(failure, { fileName: file.name });
    } finally {
      closePdf(doc);
    }
  },
};

export default engine;
