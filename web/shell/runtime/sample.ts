// Sample PDFs for trying a tool without a file at hand, written byte by byte: small enough that
// a PDF library would only slow the first press of "Try a sample file".

import type { SampleFileSpec } from "../../toolkit/contract";
import { TOOL_LIST } from "./tools";

/** The kinds of sample file a tool may offer. */
export type SampleKind = "pdf";

const PDF_TYPE = "application/pdf";
const SINGLE = "vorn-sample.pdf";

const DEFAULT_SAMPLE: readonly SampleFileSpec[] = [{ name: SINGLE, pages: 1 }];

/** Text between parentheses in a content stream. */
function pdfString(text: string): string {
  return text.replace(/[\\()]/g, (c) => `\\${c}`);
}

function textLine(size: number, y: number, text: string): string {
  return `BT /F1 ${size} Tf 72 ${y} Td (${pdfString(text)}) Tj ET`;
}

function pageContent(page: number, pages: number, label: string | undefined): string {
  const title = label === undefined ? "Vorn sample document" : `Vorn sample document, ${label} file`;
  const lines = [textLine(22, 720, title)];
  if (pages > 1) lines.push(textLine(48, 400, `Page ${page} of ${pages}`));
  lines.push(textLine(12, 690, "This is a sample file made in your browser to show how the tool works."));
  lines.push(textLine(12, 672, "Use your own file to convert something real."));
  return lines.join("\n");
}

const offsetField = (offset: number): string => String(offset).padStart(10, "0");

/** A PDF 1.4 of `pages` US Letter pages with 3 + 2n objects; every line ends in LF, all ASCII. */
export function samplePdf(pages: number, label?: string): Uint8Array {
  const kids = Array.from({ length: pages }, (_, i) => `${4 + 2 * i} 0 R`).join(" ");
  const bodies = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    `<< /Type /Pages /Kids [${kids}] /Count ${pages} >>`,
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  ];
  for (let i = 0; i < pages; i++) {
    const content = pageContent(i + 1, pages, label);
    bodies.push(
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents ${5 + 2 * i} 0 R >>`,
    );
    // ASCII only, so the content's length in bytes is its length in characters.
    bodies.push(`<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
  }

  let file = "%PDF-1.4\n";
  const offsets: number[] = [];
  bodies.forEach((body, i) => {
    offsets.push(file.length);
    file += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = file.length;
  const count = bodies.length + 1;
  file += `xref\n0 ${count}\n0000000000 65535 f \n`;
  for (const offset of offsets) file += `${offsetField(offset)} 00000 n \n`;
  file += `trailer\n<< /Size ${count} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return new TextEncoder().encode(file);
}

/** The sample files of a tool; the only kind is "pdf". */
export function makeSample(kind: SampleKind, tool: { slug: string }): File[] {
  if (kind !== "pdf") throw new Error(`no sample of kind ${String(kind)}`);
  const samples = TOOL_LIST.find((t) => t.slug === tool.slug)?.samples ?? DEFAULT_SAMPLE;
  return samples.map(
    ({ name, pages, label }) => new File([samplePdf(pages, label) as BlobPart], name, { type: PDF_TYPE }),
  );
}
