// The page side of Split PDF and Remove PDF Pages: read the one file, send it to the PDF worker.

import { throwIfAborted } from "../toolkit/errors";
import type { RunContext } from "../toolkit/contract";
import { SINGLE_READ_SHARE, workerShare, type PdfToolsRequest, type PdfToolsResult, type SplitSpec } from "./pdf-tools-common";
import { pdfToolsWorker } from "./pdf-tools-worker-client";
import { isPageList, type PageList } from "../documents/page-list";

type Operation = { op: "split"; split: SplitSpec } | { op: "remove"; remove: number[] };

export async function runSinglePdf(context: RunContext, operation: Operation): Promise<PdfToolsResult> {
  const { files, options, signal, onProgress } = context;
  const file = files[0]!;
  onProgress(0);
  throwIfAborted(signal);
  const bytes = await file.arrayBuffer();
  onProgress(SINGLE_READ_SHARE);
  const request = { ...operation, name: file.name, bytes } as PdfToolsRequest & { password?: string; shown?: PageList };
  if (typeof options.password === "string" && options.password !== "") request.password = options.password;
  // The pages the editor showed, which the worker must find.
  if (isPageList(options.shownPages)) request.shown = options.shownPages;
  return pdfToolsWorker.call<PdfToolsResult>(request, {
    signal,
    transfer: [bytes],
    onProgress: (p) => onProgress(workerShare(SINGLE_READ_SHARE, p)),
  });
}
