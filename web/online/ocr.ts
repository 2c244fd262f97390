// Text recognition on the conversion service: the request, the check of its JSON answer, and the
// layout of a page's recognised lines as plain text (rows, right-to-left order, paragraphs).

import type { RunStage } from "../toolkit/contract";
import { EngineError, ERROR_MESSAGES } from "../toolkit/errors";
import { describeRuns } from "../toolkit/format";
import { assembleOcrLines, detectPageDirection, hasRtlText, normalizeArabicText, type LineBox, type Unit } from "./bidi";
import { sendToConverter, type ConverterJob, type ConverterTransport } from "./server";

export const OCR_PATH = "/convert/ocr";

export const OCR_CAUTION = "OCR can misread a character or skip a line, so compare the text with the original, especially names and numbers.";

export const JUNK_CONFIDENCE: Readonly<Record<string, number>> = { paddle: 0.5, tesseract: 0.4 };
const DEFAULT_JUNK_CONFIDENCE = 0.5;

export interface OcrLine {
  text?: unknown;
  box?: unknown;
  conf?: unknown;
  block?: unknown;
  words?: unknown;
}

export interface OcrPage {
  page: number;
  width: number;
  height: number;
  engine: string;
  lines: OcrLine[];
}

export interface OcrRequest {
  slug: string;
  file: Blob;
  fileName: string;
  pages?: string;
  signal: AbortSignal;
  onUpload?: (fraction: number) => void;
  onStage?: (stage: RunStage) => void;
  job: ConverterJob;
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);
const isNumber = (value: unknown): value is number => typeof value === "number" && !Number.isNaN(value);

/** The checked pages of an answer, or null when its shape is not the documented one. */
export function parseOcrAnswer(answer: unknown): OcrPage[] | null {
  if (!isObject(answer) || !Array.isArray(answer.pages)) return null;
  const topEngine = answer.engine === undefined || answer.engine === null ? "" : String(answer.engine);
  const pages: OcrPage[] = [];
  for (const [index, page] of answer.pages.entries()) {
    if (!isObject(page) || !Array.isArray(page.lines)) return null;
    pages.push({
      page: Number.isInteger(page.page) ? (page.page as number) : index + 1,
      width: isNumber(page.width) ? page.width : 0,
      height: isNumber(page.height) ? page.height : 0,
      engine: typeof page.engine === "string" ? page.engine : topEngine,
      lines: page.lines as OcrLine[],
    });
  }
  return pages;
}

/** The largest recognition answer taken: JSON for 30 scanned pages is a few megabytes. */
export const OCR_MAX_ANSWER_BYTES = 16_777_216;

export async function requestOcr(request: OcrRequest, transport?: ConverterTransport): Promise<OcrPage[]> {
  const form = new FormData();
  form.append("file", request.file, request.fileName);
  if (request.pages !== undefined) form.append("pages", request.pages);
  const answer = await sendToConverter(
    {
      slug: request.slug,
      path: OCR_PATH,
      form,
      fileName: request.fileName,
      signal: request.signal,
      onUpload: request.onUpload,
      onStage: request.onStage,
      job: request.job,
      maxAnswerBytes: OCR_MAX_ANSWER_BYTES,
    },
    transport,
  );
  let parsed: unknown;
  try {
    parsed = JSON.parse(await answer.blob.text());
  } catch {
    parsed = undefined;
  }
  const pages = parseOcrAnswer(parsed);
  if (!pages) throw new EngineError("server", ERROR_MESSAGES.server);
  return pages;
}

/** The text of the `pages` form field: 5, 1, 2, 3, 3 give 1-3,5. */
export function formatPageList(pages: readonly number[]): string {
  return describeRuns([...new Set(pages)].sort((a, b) => a - b), ",");
}

// ---- layout -------------------------------------------------------------------------------------

export interface WordBox {
  text: string;
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

function checkedBox(box: unknown): [number, number, number, number] | null {
  if (!Array.isArray(box) || box.length !== 4 || !box.every((v) => typeof v === "number" && Number.isFinite(v))) return null;
  return box as [number, number, number, number];
}

function toWordBox(text: string, box: [number, number, number, number]): WordBox | null {
  const clean = normalizeArabicText(text).trim();
  if (clean === "") return null;
  const [ax, ay, bx, by] = box;
  return { text: clean, x0: Math.min(ax, bx), y0: Math.min(ay, by), x1: Math.max(ax, bx), y1: Math.max(ay, by) };
}

const validWords = (line: OcrLine): { text: string; box: [number, number, number, number] }[] =>
  Array.isArray(line.words)
    ? line.words.flatMap((w: unknown) => {
        if (!isObject(w) || typeof w.text !== "string") return [];
        const box = checkedBox(w.box);
        return box ? [{ text: w.text, box }] : [];
      })
    : [];

export function ocrWordBoxes(line: { text: string; box: [number, number, number, number]; words?: unknown }): WordBox[] {
  const words = validWords(line);
  const source = words.length > 0 ? words : [{ text: line.text, box: line.box }];
  return source.flatMap((w) => toWordBox(w.text, w.box) ?? []);
}

const codePoints = (text: string): number => Array.from(text).length;

/** Overlap of two intervals relative to the shorter one; negative when they do not touch. */
export function overlapRatio(a0: number, a1: number, b0: number, b1: number): number {
  return (Math.min(a1, b1) - Math.max(a0, b0)) / Math.max(1e-6, Math.min(a1 - a0, b1 - b0));
}

export function dropStrayGlyphs(boxes: readonly WordBox[], g: number): WordBox[] {
  if (g === 0 || boxes.length === 0) return [...boxes];
  const stray = (b: WordBox) => codePoints(b.text) === 1 && b.x1 - b.x0 < 0.25 * g;
  if (boxes.every(stray)) return [];
  const left = [...boxes];
  while (left.length >= 2) {
    left.sort((a, b) => a.x0 - b.x0);
    const first = left[0]!;
    const last = left[left.length - 1]!;
    if (stray(first) && left[1]!.x0 - first.x1 > 1.5 * g) left.shift();
    else if (stray(last) && last.x0 - left[left.length - 2]!.x1 > 1.5 * g) left.pop();
    else break;
  }
  return left;
}

interface Row {
  junk: boolean;
  top: number;
  bottom: number;
  block: unknown;
  hasBlock: boolean;
  rtl: boolean;
  boxes: WordBox[];
  ready: string | null;
}

export interface OcrLayoutOptions {
  dropJunk?: boolean;
  reflow?: boolean;
}


function rowText(row: Row, pageDir: "ltr" | "rtl" | null): string {
  if (row.ready !== null) return row.ready;
  const anyRtl = row.rtl || row.boxes.some((b) => hasRtlText(b.text));
  if (!anyRtl) return [...row.boxes].sort((a, b) => a.x0 - b.x0).map((b) => b.text).join(" ");
  const h = Math.max(1, row.bottom - row.top);
  const boxes: LineBox[] = row.boxes.map((b) => ({ text: b.text, x0: b.x0, x1: b.x1, y: 0, h, opaque: hasRtlText(b.text) }));
  return assembleOcrLines(boxes, { words: true, pageDir })
    .filter((t) => t !== "")
    .join(" ");
}

const LETTER_HYPHEN_END = /\p{L}-$/u;
const LETTER_START = /^\p{L}/u;

export function joinWrappedLine(sofar: string, next: string): string {
  return LETTER_HYPHEN_END.test(sofar) && LETTER_START.test(next) ? sofar + next : `${sofar} ${next}`;
}

export function tidyOcrText(text: string): string {
  return text
    .split("\n")
    .map((line) => {
      const out = line
        .replace(/\s+$/u, "")
        .replace(/^(?:[|¦]\s+)+/u, "")
        .replace(/(?:\s+[|¦])+$/u, "");
      return /^[|¦]+$/u.test(out) ? "" : out;
    })
    .join("\n")
    .replace(/\n{3,}/gu, "\n\n")
    .trim();
}

export function ocrPageToText(page: OcrPage, options: OcrLayoutOptions = {}): string {
  const threshold = JUNK_CONFIDENCE[page.engine] ?? DEFAULT_JUNK_CONFIDENCE;
  const lines = page.lines.flatMap((line) => {
    if (!isObject(line) || typeof line.text !== "string") return [];
    const box = checkedBox(line.box);
    if (!box) return [];
    const conf = isNumber(line.conf) ? line.conf : 0;
    const junk = options.dropJunk === true && conf < threshold;
    return [{ text: line.text, box, words: line.words, block: line.block, hasBlock: line.block !== undefined && line.block !== null, junk }];
  });

  const heights: number[] = [];
  for (const line of lines) {
    if (line.junk) continue;
    const noWords = validWords(line).length === 0 && (!Array.isArray(line.words) || line.words.length === 0);
    for (const b of ocrWordBoxes(line)) if (noWords || codePoints(b.text) >= 3) heights.push(b.y1 - b.y0);
  }
  heights.sort((a, b) => a - b);
  const g = heights.length > 0 ? heights[Math.floor(heights.length / 2)]! : 0;

  const rows: Row[] = [];
  for (const line of lines) {
    const top = Math.min(line.box[1], line.box[3]);
    const bottom = Math.max(line.box[1], line.box[3]);
    if (line.junk) {
      rows.push({ junk: true, top, bottom, block: line.block, hasBlock: line.hasBlock, rtl: false, boxes: [], ready: null });
      continue;
    }
    const all = ocrWordBoxes(line);
    const boxes = dropStrayGlyphs(all, g);
    if (boxes.length === 0) continue;
    const extentTop = top;
    const extentBottom = bottom;
    const rtl = hasRtlText(line.text) || boxes.some((b) => hasRtlText(b.text));
    const last = rows[rows.length - 1];
    const sameBlock = last && (last.hasBlock === line.hasBlock ? !line.hasBlock || last.block === line.block : false);
    if (
      last &&
      !last.junk &&
      sameBlock &&
      overlapRatio(last.top, last.bottom, extentTop, extentBottom) >= 0.5 &&
      !last.boxes.some((a) => boxes.some((b) => overlapRatio(a.x0, a.x1, b.x0, b.x1) > 0.2))
    ) {
      last.boxes.push(...boxes);
      last.top = Math.min(last.top, extentTop);
      last.bottom = Math.max(last.bottom, extentBottom);
      last.rtl ||= rtl;
      last.ready = null;
      continue;
    }
    const ready = !rtl && boxes.length === all.length ? normalizeArabicText(line.text).trim() : null;
    rows.push({ junk: false, top: extentTop, bottom: extentBottom, block: line.block, hasBlock: line.hasBlock, rtl, boxes, ready });
  }
  const textRows = rows.filter((r) => !r.junk);
  if (textRows.length === 0) return "";

  const pageDir = detectPageDirection(textRows.map((r) => r.boxes.map((b): Unit => ({ text: b.text, opaque: true }))));
  const rowHeights = textRows.map((r) => r.bottom - r.top).sort((a, b) => a - b);
  const m = rowHeights[Math.floor(rowHeights.length / 2)]! || 1;

  const paragraphs: string[][] = [];
  let lastRow: { top: number; bottom: number; block: unknown; hasBlock: boolean } | null = null;
  for (const row of rows) {
    const text = row.junk ? "" : rowText(row, pageDir).trim();
    if (text === "") {
      if (row.junk && lastRow) {
        lastRow.top = Math.max(lastRow.top, row.top);
        lastRow.bottom = Math.max(lastRow.bottom, row.bottom);
      }
      continue;
    }
    const fresh =
      !lastRow ||
      (row.hasBlock && lastRow.hasBlock && row.block !== lastRow.block) ||
      row.top < lastRow.top - 0.5 * m ||
      row.top - lastRow.bottom > 0.9 * m;
    if (fresh) paragraphs.push([text]);
    else paragraphs[paragraphs.length - 1]!.push(text);
    lastRow = { top: row.top, bottom: row.bottom, block: row.block, hasBlock: row.hasBlock };
  }
  const texts = paragraphs.map((lines) => (options.reflow ? lines.reduce((sofar, next) => joinWrappedLine(sofar, next)) : lines.join("\n")));
  return tidyOcrText(texts.join("\n\n"));
}

// ---- language note --------------------------------------------------------------------------------

export const LANGUAGE_NAMES: Readonly<Record<string, string>> = {
  eng: "English",
  ara: "Arabic",
  nld: "Dutch",
  fra: "French",
  deu: "German",
  ita: "Italian",
  por: "Portuguese",
  spa: "Spanish",
};

const STOP_WORDS: readonly [string, ReadonlySet<string>][] = (
  [
    ["eng", "the and of to in is for with that on are this be as by from at or your you it not we our"],
    ["fra", "le la les des et est une un du dans pour pas que qui sur avec au aux ce vous nous sont par plus"],
    ["deu", "der die und das ist nicht ein eine mit den von zu auf für im dem sie es auch sich des wir bei oder"],
    ["spa", "el la los las y de que en es por para con una un del se no su al como más pero sus este"],
    ["ita", "il lo la gli le e di che è per con una un del della non sono da al si nel anche questo alla"],
    ["por", "o a os as e de que em um uma para com não do da dos das no na é se por mais seu"],
    ["nld", "de het een en van is dat op te in met voor niet zijn er aan ook als bij wordt je u naar maar"],
  ] as const
).map(([code, words]) => [code, new Set(words.split(" "))]);

const ACCENT_HINTS: Readonly<Record<string, RegExp>> = {
  fra: /[çàèùêâîôûëïœ]/gu,
  deu: /[äöüß]/gu,
  spa: /[ñ¿¡]/gu,
  ita: /[ìò]/gu,
  por: /[ãõ]/gu,
  nld: /(?<!\p{L})ij|ij(?!\p{L})/gu,
};

const LATIN_LETTER = /\p{Script=Latin}/u;

export function guessLatinLanguage(text: string): string | null {
  const lower = text.toLowerCase().normalize("NFC");
  const words = lower.split(/\P{L}+/u).filter((w) => w !== "" && LATIN_LETTER.test(w));
  if (words.length < 6) return null;
  const scores = STOP_WORDS.map(([code, set], order) => {
    let score = words.filter((w) => set.has(w)).length;
    const hint = ACCENT_HINTS[code];
    if (hint) score += 2 * (lower.match(hint)?.length ?? 0);
    return { code, score, order };
  }).sort((a, b) => b.score - a.score || a.order - b.order);
  const [best, second] = [scores[0]!, scores[1]!];
  if (best.score < 3) return null;
  if (best.score < 1.4 * second.score) return best.code === "eng" ? "eng" : null;
  return best.code;
}

export function languageNote(text: string): string {
  const codes: string[] = [];
  if (/\p{Script=Latin}/u.test(text)) codes.push(guessLatinLanguage(text) ?? "eng");
  if (hasRtlText(text)) codes.push("ara");
  if (codes.length === 0) return "";
  const names = codes.map((c) => LANGUAGE_NAMES[c]!);
  const list = names.length === 1 ? names[0]! : `${names.slice(0, -1).join(", ")} and ${names[names.length - 1]}`;
  return `Text in ${list}. `;
}
