// What the PDF worker does for Merge PDF, Split PDF and Remove PDF Pages. DOM-free, so the
// tests run it in Node on the same library the worker bundles.

import type { PDFDocument } from "@cantoo/pdf-lib";
import { EngineError, invalidFileError, isOutOfMemoryError } from "../toolkit/errors";
import { OUTPUT_MIME } from "../toolkit/names";
import { appendPages, buildForm, extractPages, formPart, sweepUnreachable, type FormPart } from "./extract-pages";
import { loadPdfLib, PDF_HINT, type PdfLib } from "../documents/pdflib";
import { shareParsedBytes } from "../documents/pdflib-tuning";
import type { PageList } from "../documents/page-list";
import {
  checkedPageCount,
  isStackOverflow,
  openPdfLibWithPassword,
  pagesToKeep,
  resolveSplitGroups,
  toTransferableBuffer,
  type MergeEntry,
  type PdfOutput,
  type PdfToolsRequest,
  type PdfToolsResult,
  type SplitSpec,
} from "./pdf-tools-common";

export interface OpsResult {
  result: PdfToolsResult;
  transfer: ArrayBuffer[];
}

// The worker is its own thread: parse without yielding to an event loop that has nothing else
// to do, and save in one go.
const PARSE_SPEED = Number.POSITIVE_INFINITY;
const SAVE_OBJECTS_PER_TICK = Number.POSITIVE_INFINITY;

// A large output leaves as a Blob, whose bytes the browser keeps outside the page's process.
// Made from the whole output at once, a Blob holds a second and a third copy of it here while
// it is handed over; made piece by piece, only one piece is doubled at a time. Small outputs
// travel as their bytes: a Blob made in a worker waits on the page's thread, which costs a split
// into hundreds of pages more than the copies do.
const BLOB_PIECE = 8 << 20;

export function toOutput(bytes: Uint8Array): PdfOutput {
  if (bytes.length <= BLOB_PIECE) return toTransferableBuffer(bytes);
  const pieces: Blob[] = [];
  for (let at = 0; at < bytes.length; at += BLOB_PIECE) {
    pieces.push(new Blob([bytes.subarray(at, at + BLOB_PIECE) as Uint8Array<ArrayBuffer>]));
  }
  return new Blob(pieces, { type: OUTPUT_MIME.pdf });
}

const transfers = (outputs: PdfOutput[]): ArrayBuffer[] => outputs.filter((o): o is ArrayBuffer => o instanceof ArrayBuffer);

async function save(doc: PDFDocument): Promise<PdfOutput> {
  // Field appearances are kept as the inputs drew them. Packing objects into compressed
  // object streams costs a third of the save for a few kilobytes, so objects are written plainly.
  const bytes = await doc.save({
    updateFieldAppearances: false,
    objectsPerTick: SAVE_OBJECTS_PER_TICK,
    useObjectStreams: false,
  });
  return toOutput(bytes);
}

type Entry = { name: string; bytes: ArrayBuffer; password?: string | undefined; shown?: PageList | undefined };

/** Failures while reading one file name that file; running out of memory stays too_large. */
async function forFile<T>(name: string, work: () => Promise<T>): Promise<T> {
  try {
    return await work();
  } catch (failure) {
    // A stack overflow is a damaged file's page tree, not a lack of memory.
    if (failure instanceof EngineError || (isOutOfMemoryError(failure) && !isStackOverflow(failure))) throw failure;
    console.warn("[engine] pdf pages", failure);
    throw invalidFileError(name, PDF_HINT);
  }
}

async function open(entry: Entry): Promise<PDFDocument> {
  const doc = await openPdfLibWithPassword(entry.bytes, { name: entry.name, password: entry.password, parseSpeed: PARSE_SPEED });
  // The library reads some broken files as documents without pages, others as other pages.
  checkedPageCount(doc, entry.name, entry.shown);
  return doc;
}

async function merge(lib: PdfLib, files: MergeEntry[], progress: (p: number) => void): Promise<OpsResult> {
  const target = await lib.PDFDocument.create({ updateMetadata: false });
  const parts: FormPart[] = [];
  for (let i = 0; i < files.length; i++) {
    const entry = files[i]!;
    const part = await forFile(entry.name, async () => {
      const source = await open(entry);
      const pages = Array.from({ length: source.getPageCount() }, (_, k) => k + 1);
      return formPart(lib, target, source, await appendPages(lib, target, source, pages));
    });
    parts.push(part);
    // The copied pages' streams still view the input's bytes; drop the request's own hold on them
    // so they go with the merged document, not with the request.
    files[i] = { name: entry.name, bytes: new ArrayBuffer(0) };
    progress(((i + 1) / files.length) * 0.85);
  }
  buildForm(lib, target, parts);
  parts.length = 0;
  sweepUnreachable(lib, target);
  const outputs = [await save(target)];
  progress(1);
  return { result: { outputs }, transfer: transfers(outputs) };
}

async function split(
  lib: PdfLib,
  request: { name: string; bytes: ArrayBuffer; split: SplitSpec; password?: string; shown?: PageList },
  progress: (p: number) => void,
): Promise<OpsResult> {
  const source = await forFile(request.name, () => open(request));
  const groups = resolveSplitGroups(request.split, source.getPageCount());
  const outputs: PdfOutput[] = [];
  for (let i = 0; i < groups.length; i++) {
    const doc = await forFile(request.name, () => extractPages(lib, source, groups[i]!));
    outputs.push(await save(doc));
    progress((i + 1) / groups.length);
  }
  return { result: { outputs, groups }, transfer: transfers(outputs) };
}

async function remove(
  lib: PdfLib,
  request: { name: string; bytes: ArrayBuffer; remove: number[]; password?: string; shown?: PageList },
  progress: (p: number) => void,
): Promise<OpsResult> {
  const source = await forFile(request.name, () => open(request));
  const kept = pagesToKeep(Array.isArray(request.remove) ? request.remove : [], source.getPageCount());
  progress(0.2);
  const doc = await forFile(request.name, () => extractPages(lib, source, kept));
  progress(0.6);
  const outputs = [await save(doc)];
  progress(1);
  return { result: { outputs, groups: [kept] }, transfer: transfers(outputs) };
}

const WARM_UP_PAGES = 40;

/**
 * Merges two small made-up files once as the worker starts: a fresh worker runs the library's
 * parser, copier and writer as uncompiled code, which makes the first real run a third slower.
 */
export async function warmUp(): Promise<void> {
  const lib = await loadPdfLib();
  shareParsedBytes(lib);
  const made = await lib.PDFDocument.create({ updateMetadata: false });
  for (let i = 0; i < WARM_UP_PAGES; i++) {
    const page = made.addPage([300, 400]);
    for (let k = 0; k < 8; k++) page.drawRectangle({ x: 10 + k * 30, y: 10 + i, width: 20, height: 30 });
  }
  const bytes = await made.save();
  const file = (name: string) => ({ name, bytes: bytes.slice().buffer as ArrayBuffer });
  await merge(lib, [file("a.pdf"), file("b.pdf")], () => undefined);
}

export async function runPdfTools(request: PdfToolsRequest, progress: (p: number) => void): Promise<OpsResult> {
  const lib = await loadPdfLib();
  // Each request's bytes are the worker's own and stay untouched until the request is done.
  shareParsedBytes(lib);
  if (request.op === "merge") return merge(lib, request.files, progress);
  if (request.op === "remove") return remove(lib, request, progress);
  return split(lib, request as Extract<PdfToolsRequest, { op: "split" }>, progress);
}
