// Scan Document: every photo cut flat and laid out as one page of a PDF, in the chosen order.

import { runEach } from "../../toolkit/batch";
import { baseName } from "../../toolkit/names";
import { loadPdfLib, savePdfBlob } from "../../documents/pdflib";
import type { RunContext, ToolEngine, ToolOutput } from "../../toolkit/contract";
import { blobBytes, cutPhoto, setScanMetadata } from "../scan-cut";
import { orderedIndexes, PAPER_PT, paperOption, type ScanOptions, type ScanPageResult } from "../scan-pipeline";

export const FIT_LONG_SIDE_PT = 841.89;

/** The page in points for an image of w x h px on the given paper, or "fit". */
export function documentPageSize(paper: "a4" | "letter" | "fit", w: number, h: number): { width: number; height: number } {
  if (paper === "fit") {
    const scale = FIT_LONG_SIDE_PT / Math.max(w, h);
    return { width: w * scale, height: h * scale };
  }
  const size = PAPER_PT[paper];
  return w > h ? { width: size.height, height: size.width } : { width: size.width, height: size.height };
}

async function run(context: RunContext): Promise<ToolOutput[]> {
  const options = context.options as ScanOptions;
  const order = orderedIndexes(context.files, options);
  const paper = options.pageSize === "fit" ? "fit" : paperOption(options.pageSize);
  const files = order.map((i) => context.files[i]!);
  const pages: ScanPageResult[] = await runEach(files, context, (_file, k, report) =>
    cutPhoto(context, order[k]!, { filter: "enhance" }, report),
  );
  const lib = await loadPdfLib();
  const doc = await lib.PDFDocument.create();
  const first = files[0]?.name;
  setScanMetadata(doc, first ? baseName(first) : "Scan");
  for (const page of pages) {
    const image = await doc.embedJpg(await blobBytes(page.blob));
    const size = documentPageSize(paper, page.width, page.height);
    const pdfPage = doc.addPage([size.width, size.height]);
    const scale = Math.min(size.width / page.width, size.height / page.height);
    const w = page.width * scale;
    const h = page.height * scale;
    pdfPage.drawImage(image, { x: (size.width - w) / 2, y: (size.height - h) / 2, width: w, height: h });
  }
  const blob = await savePdfBlob(doc);
  const name = files.length === 1 ? `${baseName(first!)}-scan.pdf` : "Scan.pdf";
  return [{ name, blob }];
}

const engine: ToolEngine = { run };
export default engine;
