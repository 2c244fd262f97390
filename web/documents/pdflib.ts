// The writing layer over pdf-lib (the fork that also opens and writes encrypted files). The PDF
// worker bundles its own copy of this module, so page and worker never share a library instance.

import type * as PdfLibModule from "@cantoo/pdf-lib";
import type { LoadOptions, PDFDocument } from "@cantoo/pdf-lib";
import { invalidFileError, passwordError, toolLoadError } from "../toolkit/errors";
import { OUTPUT_MIME } from "../toolkit/names";
import { resolveEncryptionEntries } from "./pdf-encryption";
import { tunePdfLibWriting } from "./pdflib-tuning";

export type PdfLib = typeof PdfLibModule;

// The product's name and web address (a build setting), as the PDFs the tools write name their maker.
export const VornCreatorTag = `Vorn (${__VORN_WEB_ORIGIN__})`;

export const PDF_HINT = "Check that it is a PDF that opens on your device, then try again.";

let loading: Promise<PdfLib> | undefined;

export function loadPdfLib(): Promise<PdfLib> {
  loading ??= import("@cantoo/pdf-lib").then(
    (lib) => {
      tunePdfLibWriting(lib);
      resolveEncryptionEntries(lib);
      return lib;
    },
    (failure: unknown) => {
      loading = undefined;
      console.error("[engine] pdf-lib", failure);
      throw toolLoadError();
    },
  );
  return loading;
}

export interface OpenPdfLibOptions {
  password?: string | undefined;
  name?: string | undefined;
  /** Objects parsed between yields to the event loop; the worker parses without yielding. */
  parseSpeed?: number | undefined;
}

function isPasswordFailure(lib: PdfLib, failure: unknown): boolean {
  if (failure instanceof lib.EncryptedPDFError) return true;
  const message = failure instanceof Error ? failure.message : String(failure ?? "");
  return /encrypt|password/i.test(message);
}

export async function openPdfLib(bytes: ArrayBuffer | Uint8Array, options: OpenPdfLibOptions = {}): Promise<PDFDocument> {
  const lib = await loadPdfLib();
  const load: LoadOptions = { updateMetadata: false };
  if (options.password !== undefined) load.password = options.password;
  if (options.parseSpeed !== undefined) load.parseSpeed = options.parseSpeed;
  try {
    return await lib.PDFDocument.load(bytes, load);
  } catch (failure) {
    if (isPasswordFailure(lib, failure)) throw passwordError(options.password !== undefined);
    console.warn("[engine] pdf-lib load", failure);
    throw invalidFileError(options.name, PDF_HINT);
  }
}

export async function savePdfBlob(doc: PDFDocument): Promise<Blob> {
  const bytes = await doc.save();
  return new Blob([bytes], { type: OUTPUT_MIME.pdf });
}
