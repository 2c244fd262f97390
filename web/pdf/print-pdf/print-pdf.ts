// Print PDF: the chosen pages as pictures on print-only sheets of the page, the system print
// dialog, and as the result the PDF of exactly what was printed.

import { canvasToBlob, releaseCanvas } from "../../toolkit/canvas";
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

/** The 1-based pages to print, or the sentence that refuses the choice. */
export function chosenPages(pages: "all" | "custom", range: string, count: number): number[] {
  if (pages !== "custom") return Array.from({ length: count }, (_, i) => i + 1);
  const parsed = parsePageRange(range, count);
  if ("error" in parsed) throw new EngineError("invalid_file", parsed.error);
  return parsed.pages;
}

// The file of the chosen pages. A file locked only by an owner password opens with the empty
// one, as in the other PDF tools, so the result holds the chosen pages and no more. A file whose
// pages pdf-lib counts otherwise than pdf.js (`shown`), which printed them, fails the run: its
// subset would hold other pages than the sheets.
export async function subsetFile(name: string, bytes: Uint8Array, pages: number[], password: string, shown?: number): Promise<ToolOutput | undefined> {
  let source;
  let count;
  try {
    source = await openPdfLibWithPassword(bytes, { password, name });
    count = source.getPageCount();
  } catch (failure) {
    console.warn("[engine] print-pdf subset", failure);
    return undefined;
  }
  if (shown !== undefined && count !== shown) {
    console.warn(`[engine] print-pdf subset: ${count} pages, ${shown} printed`);
    throw invalidFileError(name, PDF_HINT);
  }
  try {
    const lib = await loadPdfLib();
    const subset = await extractPages(lib, source, pages);
    return { name: subsetName(name, pages), blob: await savePdfBlob(subset), local: true };
  } catch (failure) {
    console.warn("[engine] print-pdf subset", failure);
    return undefined;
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

      const sizes: PageSize[] = [];
      for (const n of chosen) {
        const viewport = (await doc.getPage(n)).getViewport({ scale: 1 });
        sizes.push({ w: viewport.width, h: viewport.height });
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

      let result: ToolOutput = { name: file.name, blob: file, local: true };
      if (chosen.length < count) {
        result = (await subsetFile(file.name, bytes, chosen, password, count)) ?? result;
      }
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
