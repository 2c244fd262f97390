// PDF Reader: checks that the file is a PDF that opens, and hands it back, with the opened
// document, for the result panel's viewer. A file that does not open ends the run with the
// failure, so the tool never says it is open.

import { EngineError, invalidFileError, throwIfAborted } from "../../toolkit/errors";
import { OUTPUT_MIME } from "../../toolkit/names";
import type { ToolEngine } from "../../toolkit/contract";
import { handOverOpened, openPdfFile } from "../../documents/opened-pdf";
import { PDF_HINT } from "../../documents/pdflib";
import { measuredFirst } from "./pdf-reader-layout";

const SNIFF_BYTES = 1024;
export const READER_UNREADABLE = "We couldn't open this PDF. Check that it opens on your device, then try again.";

export function looksLikePdf(head: Uint8Array): boolean {
  return new TextDecoder("latin1").decode(head).includes("%PDF");
}

const engine: ToolEngine = {
  async run({ files, signal, onProgress }) {
    onProgress(0);
    throwIfAborted(signal);
    const file = files[0];
    if (!file) throw invalidFileError(undefined, PDF_HINT);
    const head = new Uint8Array(await file.slice(0, SNIFF_BYTES).arrayBuffer());
    if (!looksLikePdf(head)) throw invalidFileError(file.name, PDF_HINT);
    const blob = file.type === OUTPUT_MIME.pdf ? file : new Blob([file], { type: OUTPUT_MIME.pdf });
    try {
      handOverOpened(blob, await openPdfFile(blob, { name: file.name, measure: measuredFirst, signal }));
    } catch (failure) {
      // A locked file opens in the viewer, which asks for its password.
      const code = failure instanceof EngineError ? failure.code : "invalid_file";
      if (code === "invalid_file") throw new EngineError("invalid_file", READER_UNREADABLE);
      if (code !== "password") throw failure;
    }
    onProgress(1);
    return [{ name: file.name, blob, local: true }];
  },
};

export default engine;
