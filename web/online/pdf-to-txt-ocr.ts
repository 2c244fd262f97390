// PDF to TXT (OCR): pages with a usable text layer are read here through pdf.js and never leave the
// computer; only when some pages are scanned or garbled is the PDF sent, once, with their list.

import type { RunContext, ToolEngine, ToolOptions, ToolOutput } from "../shell/registry";
import { EngineError, ERROR_MESSAGES } from "../shell/errors";
import { throwIfAborted, toEngineError, tooLargeError } from "../imaging/errors";
import { renameExtension, textResult } from "../imaging/names";
import { recordRun } from "../shell/recent";
import { closePdf, loadPdfjs, openPdf, type PdfPage } from "../pdf/pdfjs";
import { hasRtlText, normalizeArabicText } from "./bidi";
import { formatPageList, languageNote, ocrPageToText, OCR_CAUTION, requestOcr, type OcrPage } from "./common";
import { OCR_MAX_SCANNED_PAGES, SERVER_MAX_BYTES } from "./server";

export const MAX_READ_PAGES = 2000;
export const OCR_MAX_PAGES = OCR_MAX_SCANNED_PAGES;
export const MIN_TEXT_CHARS = 16;
export const LOCAL_READ_SHARE = 0.3;

const SUSPECT = /[\u0080-\u00bf\u00d7\u00f7\u2200-\u22ff\u2500-\u259f\ue000-\uf8ff\ufffd]/u;

export const NO_TEXT_NO_SCANS = "This PDF has no text and no scanned pages to read.";
export const NOTHING_READABLE = "We couldn't find any readable text in this PDF. Check that the scan is sharp and the right way up, then try again.";
export const LOCKED_WITH_SCANS =
  "This PDF is password protected and has scanned pages, which are read on our server. Our server can't open a locked PDF: remove the password and try again, or use the Vorn app.";

export interface PdfTxtOptions {
  ocr: "auto" | "all";
  password: string;
}

export function normalizePdfTxtOptions(options: ToolOptions): PdfTxtOptions {
  return { ocr: options.ocr === "all" ? "all" : "auto", password: typeof options.password === "string" ? options.password : "" };
}

export function visibleLength(text: string): number {
  let n = 0;
  for (let i = 0; i < text.length; i++) if (!/\s/u.test(text[i]!)) n++;
  return n;
}

export function looksGarbled(text: string): boolean {
  let visibleTotal = 0;
  let suspectTotal = 0;
  let badLine = false;
  for (const line of text.split("\n")) {
    const v = visibleLength(line);
    if (v === 0) continue;
    let suspect = 0;
    for (const ch of line) if (SUSPECT.test(ch)) suspect += ch.length;
    visibleTotal += v;
    suspectTotal += suspect;
    if (v >= 8 && suspect >= 0.2 * v) badLine = true;
  }
  return badLine && suspectTotal >= 0.03 * visibleTotal;
}

export interface TextItemLike {
  str?: string;
  transform?: number[];
  height?: number;
  hasEOL?: boolean;
}

export function tidyPageText(text: string): string {
  return text
    .split("\n")
    .map((line) => line.replace(/[ \t]+$/u, ""))
    .join("\n")
    .replace(/\n{3,}/gu, "\n\n")
    .trim();
}

/** A page's own text from its text items, one line per baseline. */
export function textFromItems(items: readonly TextItemLike[]): string {
  let text = "";
  let baseline: number | null = null;
  for (const item of items) {
    const str = typeof item.str === "string" ? item.str : "";
    const y = item.transform?.[5] ?? 0;
    const h = item.height ?? 0;
    if (baseline !== null && Math.abs(y - baseline) > Math.max(2, h / 2) && text !== "" && !text.endsWith("\n")) text += "\n";
    text += str;
    if (item.hasEOL) text += "\n";
    if (str !== "") baseline = y;
  }
  const tidy = tidyPageText(text);
  return hasRtlText(tidy) ? tidyPageText(normalizeArabicText(tidy)) : tidy;
}

async function pageText(page: PdfPage): Promise<string> {
  const content = await page.getTextContent();
  return textFromItems(content.items as TextItemLike[]);
}

const IMAGE_OPERATORS = [
  "paintImageXObject",
  "paintInlineImageXObject",
  "paintImageMaskXObject",
  "paintImageXObjectRepeat",
  "paintInlineImageXObjectGroup",
  "paintImageMaskXObjectGroup",
] as const;

async function pageHasImages(page: PdfPage): Promise<boolean> {
  const pdfjs = await loadPdfjs();
  const ops = new Set<number>(IMAGE_OPERATORS.map((name) => (pdfjs.OPS as Record<string, number>)[name]!).filter((n) => n !== undefined));
  const list = await page.getOperatorList();
  return list.fnArray.some((fn) => ops.has(fn));
}

export interface ReadPage {
  text: string;
  ocr: boolean;
  garbled: boolean;
}

export async function readPdfPages(file: File, options: PdfTxtOptions, signal: AbortSignal, progress: (fraction: number) => void): Promise<ReadPage[]> {
  const bytes = new Uint8Array(await file.arrayBuffer());
  throwIfAborted(signal);
  const doc = await openPdf(bytes, { password: options.password === "" ? undefined : options.password, signal, name: file.name });
  try {
    const count = doc.numPages;
    if (count > MAX_READ_PAGES) {
      throw tooLargeError(`This PDF has ${count} pages. The web version reads up to 2000 pages at a time; the Vorn app handles bigger documents.`);
    }
    const pages: ReadPage[] = [];
    for (let n = 1; n <= count; n++) {
      throwIfAborted(signal);
      if (options.ocr === "all") {
        pages.push({ text: "", ocr: true, garbled: false });
      } else {
        const page = await doc.getPage(n);
        try {
          const text = await pageText(page);
          const garbled = looksGarbled(text);
          const ocr = garbled || (visibleLength(text) < MIN_TEXT_CHARS && (await pageHasImages(page)));
          pages.push({ text, ocr, garbled });
        } finally {
          page.cleanup();
        }
      }
      progress(n / count);
    }
    return pages;
  } finally {
    closePdf(doc);
  }
}

const PAGE_MARKER = /^--- Page \d+ ---$/u;

export function joinPageTexts(texts: readonly string[]): string {
  if (texts.length === 1) return texts[0]!.trim();
  return texts
    .map((text, i) => `--- Page ${i + 1} ---\n\n${text}`)
    .join("\n\n")
    .trim();
}

export function visibleJoinedLength(joined: string): number {
  return visibleLength(
    joined
      .split("\n")
      .map((line) => (PAGE_MARKER.test(line) ? "" : line))
      .join("\n"),
  );
}

/** The page texts after recognition: a recognised text wins when it reads better than the page's own. */
export function mergeRecognised(pages: readonly ReadPage[], answer: readonly OcrPage[]): { texts: string[]; recognised: string[] } {
  const recognised: string[] = [];
  const texts = pages.map((page, i) => {
    if (!page.ocr) return page.text;
    const found = answer.find((p) => p.page === i + 1);
    const text = found ? ocrPageToText(found, { dropJunk: true, reflow: false }) : "";
    if (text !== "") recognised.push(text);
    const wins = page.garbled ? visibleLength(text) > 0 : visibleLength(text) > visibleLength(page.text);
    return wins ? text : page.text;
  });
  return { texts, recognised };
}

const engine: ToolEngine = {
  async run(context: RunContext): Promise<ToolOutput[]> {
    const file = context.files[0];
    if (!file) throw new EngineError("invalid_file", ERROR_MESSAGES.invalid_file);
    const options = normalizePdfTxtOptions(context.options);
    const { signal } = context;
    context.onProgress(0);
    try {
      const pages = await readPdfPages(file, options, signal, (f) => context.onProgress(f * LOCAL_READ_SHARE));
      const name = renameExtension(file.name, "txt");
      const scanned = pages.flatMap((page, i) => (page.ocr ? [i + 1] : []));
      if (scanned.length === 0) {
        const joined = joinPageTexts(pages.map((p) => p.text));
        if (visibleJoinedLength(joined) === 0) throw new EngineError("invalid_file", NO_TEXT_NO_SCANS);
        recordRun("pdf-to-txt-ocr", 1, true);
        context.onProgress(1);
        return [{ ...textResult(name, `${joined}\n`), local: true }];
      }
      if (options.password !== "") throw new EngineError("invalid_file", LOCKED_WITH_SCANS);
      if (scanned.length > OCR_MAX_PAGES) {
        throw tooLargeError(
          `This PDF has ${scanned.length} scanned pages. The web version reads up to 30 scanned pages at a time; split it with Split PDF, or use the Vorn app.`,
        );
      }
      if (file.size > SERVER_MAX_BYTES) {
        throw tooLargeError(
          `"${file.name}" is over 30 MB, the limit for reading scanned pages on the web. Split it into smaller parts with Split PDF, or use the Vorn app.`,
        );
      }
      const answer = await requestOcr({
        slug: "pdf-to-txt-ocr",
        file,
        fileName: file.name,
        pages: formatPageList(scanned),
        signal,
        onStage: context.onStage,
        job: "ocr-pdf",
        onUpload: (u) => context.onProgress(0.3 + 0.3 * u),
      });
      const { texts, recognised } = mergeRecognised(pages, answer);
      const joined = joinPageTexts(texts);
      if (visibleJoinedLength(joined) === 0) throw new EngineError("invalid_file", NOTHING_READABLE);
      context.onProgress(1);
      return [{ ...textResult(name, `${joined}\n`), note: languageNote(recognised.join("\n")) + OCR_CAUTION }];
    } catch (failure) {
      throw toEngineError(failure, { fileName: file.name });
    }
  },
};

export default engine;
