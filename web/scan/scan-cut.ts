// What the scan engines share: cutting one photo with the user's corners (or the guess)
// and the PDF's metadata.

import type { PDFDocument } from "@cantoo/pdf-lib";
import { VornCreatorTag } from "../documents/pdflib";
import type { RunContext } from "../toolkit/contract";
import {
  effectiveQuad,
  fileKeys,
  filterOption,
  pageOptions,
  processScanPage,
  SCAN_QUALITY,
  type ScanFilter,
  type ScanOptions,
  type ScanPageResult,
} from "./scan-pipeline";

export function setScanMetadata(doc: PDFDocument, title: string): void {
  doc.setTitle(title);
  doc.setCreator(VornCreatorTag);
  doc.setProducer("Vorn");
}

export interface CutOptions {
  filter: ScanFilter;
  size?: { width: number; height: number };
}

export async function cutPhoto(
  context: Pick<RunContext, "files" | "options" | "quality" | "signal">,
  index: number,
  cut: CutOptions,
  report: (fraction: number) => void,
): Promise<ScanPageResult> {
  const file = context.files[index]!;
  const options = context.options as ScanOptions;
  const page = pageOptions(options, fileKeys(context.files)[index]!);
  const quad = await effectiveQuad(file, page);
  const level = SCAN_QUALITY[context.quality] ?? SCAN_QUALITY[1];
  return processScanPage(file, {
    quad,
    rot: page.rot ?? 0,
    filter: filterOption(options, cut.filter),
    maxLong: level.maxLong,
    jpeg: level.jpeg,
    ...(cut.size ? { size: cut.size } : {}),
    signal: context.signal,
    report,
  });
}

export async function blobBytes(blob: Blob): Promise<Uint8Array> {
  return new Uint8Array(await blob.arrayBuffer());
}
