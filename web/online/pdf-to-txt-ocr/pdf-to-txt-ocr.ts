// PDF to TXT (OCR): pages with a usable text layer are read here through pdf.js and never leave the
// computer; only when some pages are scanned or garbled is the PDF sent, once, with their list.

import type { RunContext, ToolEngine, ToolOptions, ToolOutput } from "../../toolkit/contract";
import {
  EngineError,
  ERROR_MESSAGES,
  throwIfAborted,
  toEngineError,
  tooLargeError,
} from "../../toolkit/errors";
import { renameExtension, textResult } from "../../toolkit/names";
import { recordRun } from "../../host/recent";
import { closePdf, loadPdfjs, openPdf, type PdfPage } from "../../documents/pdfjs";
import { assembleOcrLines, hasRtlText, normalizeArabicText, type LineBox } from "../bidi";
import { formatPageList, languageNote, ocrPageToText, OCR_CAUTION, requestOcr, type OcrPage } from "../ocr";
import { OCR_MAX_SCANNED_PAGES, SERVER_MAX_BYTES } from "../server";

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
  return tidyPageText(text);
}

async function pageText(page: PdfPage): Promise<string> {
  const content = await page.getTextContent();
  const text = textFromItems(content.items as TextItemLike[]);
  if (!hasRtlText(text)) return text;
  const normalised = normalizeArabicText(text);
  try {
    const boxes = await positionedGlyphs(page);
    return chooseRtlText(normalised, boxes ? assembleOcrLines(boxes) : null);
  } catch (failure) {
    console.error("[engine] pdf rtl text", failure);
    return normalised;
  }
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

// ---- right-to-left pages: glyphs placed by a small text-state machine ---------------------------

type Matrix = [number, number, number, number, number, number];
const IDENTITY: Matrix = [1, 0, 0, 1, 0, 0];
const FONT_WAIT_MS = 3000;

export function multiply(a: Matrix, b: Matrix): Matrix {
  return [
    a[0] * b[0] + a[1] * b[2],
    a[0] * b[1] + a[1] * b[3],
    a[2] * b[0] + a[3] * b[2],
    a[2] * b[1] + a[3] * b[3],
    a[4] * b[0] + a[5] * b[2] + b[4],
    a[4] * b[1] + a[5] * b[3] + b[5],
  ];
}

const apply = (m: Matrix, x: number, y: number): [number, number] => [m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]];
const num = (value: unknown): number => (typeof value === "number" && !Number.isNaN(value) ? value : 0);

export interface GlyphFont {
  vertical?: boolean;
  fontMatrix?: number[];
}

interface Glyph {
  text: string;
  start: [number, number];
  end: [number, number];
  h: number;
  dir: [number, number];
}

interface TextState {
  ctm: Matrix;
  tm: Matrix;
  x: number;
  y: number;
  lineX: number;
  lineY: number;
  font: GlyphFont | null;
  size: number;
  charSpacing: number;
  wordSpacing: number;
  scale: number;
  leading: number;
  rise: number;
}

const matrixArg = (args: unknown[]): Matrix | null => {
  const list = Array.isArray(args[0]) ? (args[0] as unknown[]) : args;
  return list.length >= 6 ? (list.slice(0, 6).map(num) as Matrix) : null;
};

/** The page's glyphs as boxes along the dominant text direction, or null when there are none. */
export function glyphBoxes(
  fnArray: readonly number[],
  argsArray: readonly unknown[],
  ops: Readonly<Record<string, number>>,
  fonts: ReadonlyMap<string, GlyphFont | null>,
): LineBox[] | null {
  const op = (name: string) => ops[name] ?? -1;
  let s: TextState = { ctm: [...IDENTITY], tm: [...IDENTITY], x: 0, y: 0, lineX: 0, lineY: 0, font: null, size: 0, charSpacing: 0, wordSpacing: 0, scale: 1, leading: 0, rise: 0 };
  const stack: TextState[] = [];
  const glyphs: Glyph[] = [];
  let vertical = false;
  const moveTo = (dx: number, dy: number) => {
    s.lineX += dx;
    s.lineY += dy;
    s.x = s.lineX;
    s.y = s.lineY;
  };
  const show = (list: unknown) => {
    if (!Array.isArray(list) || s.size === 0) return;
    if (s.font?.vertical) {
      vertical = true;
      return;
    }
    const unit = num(s.font?.fontMatrix?.[0]) || 0.001;
    const m = multiply(s.tm, s.ctm);
    const h = Math.hypot(m[2] * s.size, m[3] * s.size);
    let advance = 0;
    for (const item of list) {
      if (typeof item === "number") {
        advance -= (item * s.size) / 1000;
        continue;
      }
      if (typeof item !== "object" || item === null) continue;
      const glyph = item as { unicode?: unknown; width?: unknown; isSpace?: unknown };
      const w = num(glyph.width) * unit * s.size;
      if (typeof glyph.unicode === "string" && glyph.unicode !== "") {
        glyphs.push({
          text: glyph.unicode,
          start: apply(m, s.x + advance * s.scale, s.y + s.rise),
          end: apply(m, s.x + (advance + Math.max(w, 0)) * s.scale, s.y + s.rise),
          h,
          dir: [m[0], m[1]],
        });
      }
      advance += w + (glyph.isSpace ? s.wordSpacing : 0) + s.charSpacing;
    }
    s.x += advance * s.scale;
  };
  for (let i = 0; i < fnArray.length && !vertical; i++) {
    const fn = fnArray[i]!;
    const args = (Array.isArray(argsArray[i]) ? argsArray[i] : []) as unknown[];
    if (fn === op("save")) stack.push({ ...s });
    else if (fn === op("restore")) s = stack.pop() ?? s;
    else if (fn === op("transform")) {
      const m = matrixArg(args);
      if (m) s.ctm = multiply(m, s.ctm);
    } else if (fn === op("paintFormXObjectBegin")) {
      stack.push({ ...s });
      const m = Array.isArray(args[0]) ? matrixArg([args[0]]) : null;
      if (m) s.ctm = multiply(m, s.ctm);
    } else if (fn === op("paintFormXObjectEnd")) s = stack.pop() ?? s;
    else if (fn === op("beginText")) {
      s.tm = [...IDENTITY];
      s.x = s.y = s.lineX = s.lineY = 0;
    } else if (fn === op("setTextMatrix")) {
      const m = matrixArg(args);
      if (m) s.tm = m;
      s.x = s.y = s.lineX = s.lineY = 0;
    } else if (fn === op("moveText")) moveTo(num(args[0]), num(args[1]));
    else if (fn === op("setLeadingMoveText")) {
      s.leading = num(args[1]);
      moveTo(num(args[0]), num(args[1]));
    } else if (fn === op("setLeading")) s.leading = -num(args[0]);
    else if (fn === op("nextLine")) moveTo(0, s.leading);
    else if (fn === op("setFont")) {
      s.font = fonts.get(String(args[0])) ?? null;
      s.size = Math.abs(num(args[1]));
    } else if (fn === op("setCharSpacing")) s.charSpacing = num(args[0]);
    else if (fn === op("setWordSpacing")) s.wordSpacing = num(args[0]);
    else if (fn === op("setTextRise")) s.rise = num(args[0]);
    else if (fn === op("setHScale")) s.scale = (num(args[0]) || 100) / 100;
    else if (fn === op("showText") || fn === op("showSpacedText")) show(args[0]);
    else if (fn === op("nextLineShowText")) {
      moveTo(0, s.leading);
      show(args[0]);
    } else if (fn === op("nextLineSetSpacingShowText")) {
      s.wordSpacing = num(args[0]);
      s.charSpacing = num(args[1]);
      moveTo(0, s.leading);
      show(args[2]);
    }
  }
  if (vertical || glyphs.length === 0) return null;
  const angles = new Map<number, number>();
  for (const g of glyphs) {
    const a = Math.round((Math.atan2(g.dir[1], g.dir[0]) * 180) / Math.PI);
    angles.set(a, (angles.get(a) ?? 0) + 1);
  }
  let best = 0;
  let bestCount = -1;
  for (const [a, count] of angles) if (count > bestCount) [best, bestCount] = [a, count];
  const theta = (best * Math.PI) / 180;
  const along = ([x, y]: [number, number]) => x * Math.cos(theta) + y * Math.sin(theta);
  return glyphs.map((g) => ({
    text: g.text,
    x0: Math.min(along(g.start), along(g.end)),
    x1: Math.max(along(g.start), along(g.end)),
    y: -g.start[0] * Math.sin(theta) + g.start[1] * Math.cos(theta),
    h: g.h,
    opaque: Array.from(g.text).length > 1 && hasRtlText(g.text),
  }));
}

function fontObject(page: PdfPage, name: string): Promise<GlyphFont | null> {
  const objs = page.commonObjs;
  if (objs.has(name)) return Promise.resolve(objs.get(name) as GlyphFont);
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(null), FONT_WAIT_MS);
    try {
      objs.get(name, (font: GlyphFont) => {
        clearTimeout(timer);
        resolve(font ?? null);
      });
    } catch {
      clearTimeout(timer);
      resolve(null);
    }
  });
}

export async function positionedGlyphs(page: PdfPage): Promise<LineBox[] | null> {
  const pdfjs = await loadPdfjs();
  const ops = pdfjs.OPS as Record<string, number>;
  const list = await page.getOperatorList();
  const fonts = new Map<string, GlyphFont | null>();
  for (let i = 0; i < list.fnArray.length; i++) {
    if (list.fnArray[i] !== ops.setFont) continue;
    const name = String((list.argsArray[i] as unknown[])[0]);
    if (!fonts.has(name)) fonts.set(name, await fontObject(page, name));
  }
  return glyphBoxes(list.fnArray, list.argsArray, ops, fonts);
}

/** The glyph route's text, when its length stays close to the text layer's. */
export function chooseRtlText(normalised: string, glyphLines: readonly string[] | null): string {
  if (!glyphLines) return normalised;
  const glyphText = tidyPageText(normalizeArabicText(glyphLines.join("\n")));
  const a = visibleLength(glyphText);
  const b = visibleLength(normalised);
  return a >= 0.9 * b && a <= 1.1 * b + 4 ? glyphText : normalised;
}
