// The page side of Split PDF and Remove PDF Pages: read the one file, send it to the PDF worker.

import { throwIfAborted } from "../toolkit/errors";
import type { RunContext } from "../toolkit/contract";
import { SINGLE_READ_SHARE, workerShare, type PdfToolsRequest, type PdfToolsResult, type SplitSpec } from "./pdf-tools-common";
import { pdfToolsWorker } from "./pdf-tools-worker-client";

type Operation = { op: "split"; split: SplitSpec } | { op: "remove"; remove: number[] };

export async function runSinglePdf(context: RunContext, operation: Operation): Promise<PdfToolsResult> {
  const { files, options, signal, onProgress } = context;
  const file = files[0]!;
  onProgress(0);
  throwIfAborted(signal);
  const bytes = await file.arrayBuffer();
  onProgress(SINGLE_READ_SHARE);
  const request = { ...operation, name: file.name, bytes } as PdfToolsRequest & { password?: string; pages?: number };
  if (typeof options.password === "string" && options.password !== "") request.password = options.password;
  // The page count the editor showed, which the worker must find.
  if (typeof options.pageCount === "number") request.pages = options.pageCount;
  return pdfToolsWorker.call<PdfToolsResult>(request, {
    signal,
    transfer: [bytes],
    onProgress: (p) => onProgress(workerShare(SINGLE_READ_SHARE, p)),
  });
}
