// The engine of PDF to JPG and PDF to PNG: chosen pages of one PDF, one image each, rendered on
// the page's thread at the level's resolution, each released before the next.

import { runBatch } from "../toolkit/batch";
import { releaseCanvas } from "../toolkit/canvas";
import { encodeCanvas, type ImageMime } from "../imaging/encode";
import { EngineError, throwIfAborted, tooLargeError } from "../toolkit/errors";
import { padIndex, suffixedName } from "../toolkit/names";
import type { ToolEngine, ToolOutput } from "../toolkit/contract";
import { selectPages } from "./conversion-pages";
import { closePdf, openPdf, renderPage, type PdfDocument } from "../documents/pdfjs";

export const PDF_IMAGE_DPI: Readonly<Record<0 | 1 | 2, number>> = { 0: 300, 1: 200, 2: 144 };
export const PDF_IMAGE_JPEG_QUALITY: Readonly<Record<0 | 1 | 2, number>> = { 0: 0.92, 1: 0.85, 2: 0.75 };
export const MAX_PDF_IMAGE_PAGES = 300;

export function tooManyPagesText(n: number): string {
  return `That's ${n} pages. Convert up to ${MAX_PDF_IMAGE_PAGES} pages at a time: choose a page range, then run the rest separately.`;
}

/** "<base>-page-007.jpg": the page number padded to the digits of the document's page count. */
export function pageImageName(pdfName: string, page: number, pageCount: number, ext: string): string {
  return suffixedName(pdfName, `page-${padIndex(page, pageCount)}`, ext);
}

export function createPdfToImageEngine(mime: ImageMime, ext: string): ToolEngine {
  return {
    run: (context) =>
      runBatch(context.files.slice(0, 1), context, async (file, _index, onProgress) => {
        const { options, signal, quality } = context;
        const bytes = await file.arrayBuffer();
        throwIfAborted(signal);
        const password = typeof options.password === "string" && options.password !== "" ? options.password : undefined;
        let doc: PdfDocument | undefined;
        try {
          doc = await openPdf(bytes, { password, signal, name: file.name });
          const count = doc.numPages;
          const selection = selectPages(options, count);
          if ("error" in selection) throw new EngineError("invalid_file", selection.error);
          const pages = selection.pages;
          if (pages.length > MAX_PDF_IMAGE_PAGES) throw tooLargeError(tooManyPagesText(pages.length));
          const scale = PDF_IMAGE_DPI[quality] / 72;
          const outputs: ToolOutput[] = [];
          for (let s = 0; s < pages.length; s++) {
            throwIfAborted(signal);
            const number = pages[s]!;
            const page = await doc.getPage(number);
            let canvas;
            try {
              ({ canvas } = await renderPage(page, { scale, signal, background: "#ffffff" }));
            } finally {
              page.cleanup();
            }
            try {
              onProgress((s + 0.6) / pages.length);
              const blob = await encodeCanvas(canvas, mime, mime === "image/jpeg" ? PDF_IMAGE_JPEG_QUALITY[quality] : undefined);
              outputs.push({ name: pageImageName(file.name, number, count, ext), blob, local: true });
            } finally {
              releaseCanvas(canvas);
            }
            onProgress((s + 1) / pages.length);
          }
          return outputs;
        } finally {
          closePdf(doc);
        }
      }),
  };
}
