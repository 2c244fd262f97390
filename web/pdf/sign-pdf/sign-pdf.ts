// Sign PDF: the signature picture, and the date line when it is on, drawn onto one page of one
// PDF on the page's thread; the copy is written without encryption.

import type { PDFDocument } from "@cantoo/pdf-lib";
import { EngineError, invalidFileError, throwIfAborted } from "../../toolkit/errors";
import { suffixedName } from "../../toolkit/names";
import type { ToolEngine } from "../../toolkit/contract";
import { openPdfLibWithPassword } from "../pdf-tools-common";
import { loadPdfLib, PDF_HINT, savePdfBlob, type PdfLib } from "../../documents/pdflib";
import { isPageList, samePages, writtenPageList, type PageList } from "../../documents/page-list";
import {
  DATE_COLOR,
  dataUrlToBytes,
  dateHeightPx,
  displayedPageSize,
  drawImageInBox,
  isPlacementBox,
  isSignatureImage,
  renderTextImage,
  sansFontStack,
} from "../pdf-tools-sign";

export const SIGN_FIRST = "Draw or type your signature first, then place it on the page.";

export function signedName(name: string): string {
  return suffixedName(name, "signed", "pdf");
}

/** The 0-based page to sign: the option rounded and kept within the document. */
export function pageIndex(page: unknown, count: number): number {
  const wanted = typeof page === "number" && Number.isFinite(page) ? Math.round(page) : 1;
  return Math.min(Math.max(wanted, 1), Math.max(count, 1)) - 1;
}

/**
 * A decrypted file keeps its encryption dictionary and its old cross-reference stream, which
 * still names that dictionary: written out again, pdf-lib would read the plain copy as locked.
 * Drops both; a file that was never encrypted is left as it is.
 */
export function dropStaleEncryption(lib: PdfLib, doc: PDFDocument): void {
  const { PDFName, PDFDict, PDFStream, PDFInvalidObject } = lib;
  const N = (name: string) => PDFName.of(name);
  const objects = doc.context.enumerateIndirectObjects();
  const isEncryption = (object: unknown) =>
    object instanceof PDFDict && object.get(N("Filter")) === N("Standard") && object.has(N("O")) && object.has(N("U"));
  if (!objects.some(([, object]) => isEncryption(object))) return;
  const isCrossReference = (object: unknown) => {
    if (object instanceof PDFStream) return object.dict.lookup(N("Type")) === N("XRef");
    if (!(object instanceof PDFInvalidObject)) return false;
    // A stream pdf-lib could not read again after decryption: look at its dictionary only.
    const bytes = new Uint8Array(object.sizeInBytes());
    object.copyBytesInto(bytes, 0);
    return /\/Type\s*\/XRef\b/.test(String.fromCharCode(...bytes.subarray(0, 512)));
  };
  for (const [ref, object] of objects) {
    if (isEncryption(object) || isCrossReference(object)) doc.context.delete(ref);
  }
}

// pdf-lib "opens" some damaged files as documents without a page tree or without pages, and
// reads the pages of others otherwise than pdf.js, which showed the page to sign (`shown`).
function pageCount(doc: PDFDocument, name: string, shown: unknown): number {
  let written: PageList = [];
  try {
    written = writtenPageList(doc);
  } catch {
    written = [];
  }
  if (written.length === 0 || (isPageList(shown) && !samePages(shown, written))) throw invalidFileError(name, PDF_HINT);
  return written.length;
}

const engine: ToolEngine = {
  async run({ files, options, signal, onProgress }) {
    const { signature, box } = options;
    if (!isSignatureImage(signature) || !isPlacementBox(box)) throw new EngineError("invalid_file", SIGN_FIRST);
    const file = files[0];
    if (!file) throw new EngineError("invalid_file", SIGN_FIRST);
    onProgress(0);
    const lib = await loadPdfLib();
    const bytes = await file.arrayBuffer();
    throwIfAborted(signal);
    onProgress(0.2);
    const password = typeof options.password === "string" && options.password !== "" ? options.password : undefined;
    const doc = await openPdfLibWithPassword(bytes, { password, name: file.name });
    const page = doc.getPage(pageIndex(options.page, pageCount(doc, file.name, options.shownPages)));
    onProgress(0.4);

    const image = await doc.embedPng(dataUrlToBytes(signature.png));
    drawImageInBox(page, image, box, lib.degrees, typeof options.angle === "number" ? options.angle : 0);

    const date = options.date as { on?: unknown; text?: unknown; box?: unknown } | undefined;
    if (date?.on === true && typeof date.text === "string" && date.text.trim() !== "" && isPlacementBox(date.box)) {
      const shown = displayedPageSize(page);
      const line = await renderTextImage(date.text, {
        heightPx: dateHeightPx(date.box.h, shown.height),
        family: sansFontStack(),
        weight: 600,
        color: DATE_COLOR,
        lineBox: true,
      });
      if (line) {
        const w = (date.box.h * shown.height * line.aspect) / shown.width;
        drawImageInBox(page, await doc.embedPng(dataUrlToBytes(line.png)), { ...date.box, w }, lib.degrees);
      }
    }

    throwIfAborted(signal);
    onProgress(0.7);
    dropStaleEncryption(lib, doc);
    const blob = await savePdfBlob(doc);
    onProgress(1);
    return [{ name: signedName(file.name), blob, local: true }];
  },
};

export default engine;
