// PDF Reader: checks that the file is a PDF and hands it back, for the result panel's viewer.

import { invalidFileError, throwIfAborted } from "../../toolkit/errors";
import { OUTPUT_MIME } from "../../toolkit/names";
import type { ToolEngine } from "../../toolkit/contract";
import { PDF_HINT } from "../pdflib";

const SNIFF_BYTES = 1024;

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
    onProgress(1);
    return [{ name: file.name, blob, local: true }];
  },
};

export default engine;
