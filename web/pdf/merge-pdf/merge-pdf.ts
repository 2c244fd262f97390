// Merge PDF: the chosen files, in list order and without the skipped ones, become one PDF.

import { EngineError, throwIfAborted } from "../../toolkit/errors";
import { fileKey } from "../../toolkit/names";
import type { ToolEngine } from "../../toolkit/contract";
import {
  MERGE_READ_SHARE,
  mergedName,
  mergeReadProgress,
  pdfBlob,
  workerShare,
  type MergeEntry,
  type PdfToolsResult,
} from "../pdf-tools-common";
import { pdfToolsWorker } from "../pdf-tools-worker-client";
import { isPageList } from "../../documents/page-list";

export const ADD_TWO_PDFS = "Add at least two PDFs to merge them into one.";

const engine: ToolEngine = {
  async run({ files, options, signal, onProgress }) {
    const skip = new Set(Array.isArray(options.skip) ? (options.skip as unknown[]) : []);
    const passwords = (options.passwords ?? {}) as Record<string, unknown>;
    const shownPages = (options.shownPages ?? {}) as Record<string, unknown>;
    const included = files.filter((file) => !skip.has(fileKey(file)));
    if (included.length < 2) throw new EngineError("invalid_file", ADD_TWO_PDFS);
    onProgress(0);
    // All files are read at once: every read waits on the browser's file service, and the worker
    // needs all of them anyway.
    let read = 0;
    const entries = await Promise.all(
      included.map(async (file): Promise<MergeEntry> => {
        const entry: MergeEntry = { name: file.name, bytes: await file.arrayBuffer() };
        const password = passwords[fileKey(file)];
        if (typeof password === "string" && password !== "") entry.password = password;
        const shown = shownPages[fileKey(file)];
        if (isPageList(shown)) entry.shown = shown;
        onProgress(mergeReadProgress(read++, included.length));
        return entry;
      }),
    );
    throwIfAborted(signal);
    const result = await pdfToolsWorker.call<PdfToolsResult>(
      { op: "merge", files: entries },
      { signal, transfer: entries.map((entry) => entry.bytes), onProgress: (p) => onProgress(workerShare(MERGE_READ_SHARE, p)) },
    );
    return [{ name: mergedName(included[0]!.name), blob: pdfBlob(result.outputs[0]!), local: true }];
  },
};

export default engine;
