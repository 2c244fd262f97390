// From a photo of a page, card or passport to a straight, flat page image: cached previews with
// their corner guess, the full-size cut at run time, and what the three scan tools share.

import { fileKey } from "../imaging/names";
import { decodeScanImage, isHeifPhoto } from "./scan-decode";
import { FULL_FRAME_QUAD, isQuadShape, isUsableQuad, quadSize, rotateQuad, type ScanQuad } from "./scan-quad";

export { decodeScanImage, isHeifPhoto };
export { FULL_FRAME_QUAD, isQuadShape, isUsableQuad, quadSize, rotateQuad, type ScanQuad };

// ---- filters, paper, quality ------------------------------------------------------------------

export type ScanFilter = "original" | "enhance" | "gray" | "bw";

export const FILTER_OPTIONS: readonly { value: ScanFilter; label: string }[] = Object.freeze([
  { value: "original", label: "Original" },
  { value: "enhance", label: "Enhance" },
  { value: "gray", label: "Grayscale" },
  { value: "bw", label: "B&W" },
]);

export function isScanFilter(value: unknown): value is ScanFilter {
  return value === "original" || value === "enhance" || value === "gray" || value === "bw";
}

export type Paper = "a4" | "letter";

export const MM_TO_PT = 72 / 25.4;
export const PAPER_PT: Readonly<Record<Paper, { width: number; height: number }>> = Object.freeze({
  a4: Object.freeze({ width: 595.28, height: 841.89 }),
  letter: Object.freeze({ width: 612, height: 792 }),
});

export const SCAN_QUALITY: Readonly<Record<0 | 1 | 2, { maxLong: number; jpeg: number }>> = Object.freeze({
  0: Object.freeze({ maxLong: Infinity, jpeg: 0.9 }),
  1: Object.freeze({ maxLong: 2200, jpeg: 0.82 }),
  2: Object.freeze({ maxLong: 1600, jpeg: 0.7 }),
});

const LETTER_REGIONS: ReadonlySet<string> = new Set([
  "US", "CA", "MX", "PH", "CL", "CO", "VE", "GT", "CR", "PR", "DO", "PA", "SV", "NI", "HN", "BO", "PE",
]);

interface LanguageFacts {
  languages?: readonly string[];
  language?: string;
}

/** Letter paper where the first language with a region names a letter country, else A4. */
export function localPaper(nav: LanguageFacts | undefined = globalThis.navigator): Paper {
  try {
    const tags = [...(nav?.languages ?? []), nav?.language];
    for (const tag of tags) {
      if (typeof tag !== "string") continue;
      const match = /[-_]([A-Za-z]{2})\b/.exec(tag);
      if (match) return LETTER_REGIONS.has(match[1]!.toUpperCase()) ? "letter" : "a4";
    }
  } catch {
    // Unreadable languages: the default below.
  }
  return "a4";
}

export function paperOption(value: unknown): Paper {
  return value === "a4" || value === "letter" ? value : localPaper();
}

// ---- options readers --------------------------------------------------------------------------

export interface ScanPageOptions {
  quad?: ScanQuad;
  rot?: number;
}

export type ScanOptions = Record<string, unknown> & {
  pages?: unknown;
  order?: unknown;
  filter?: unknown;
  pageSize?: unknown;
};

export function fileKeys(files: readonly Pick<File, "name" | "size" | "lastModified">[]): string[] {
  const seen = new Map<string, number>();
  return files.map((file) => {
    const key = fileKey(file);
    const count = (seen.get(key) ?? 0) + 1;
    seen.set(key, count);
    return count === 1 ? key : `${key}#${count}`;
  });
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

export function pageOptions(options: ScanOptions | undefined, key: string): ScanPageOptions {
  const pages = options?.pages;
  if (!isRecord(pages) || !Object.prototype.hasOwnProperty.call(pages, key)) return {};
  const entry = pages[key];
  if (!isRecord(entry)) return {};
  const result: ScanPageOptions = {};
  if (isQuadShape(entry.quad)) result.quad = [...entry.quad];
  const rot = typeof entry.rot === "number" && Number.isFinite(entry.rot) ? Math.round(entry.rot) : 0;
  result.rot = ((rot % 4) + 4) % 4;
  return result;
}

export function filterOption(options: ScanOptions | undefined, fallback: ScanFilter): ScanFilter {
  return isScanFilter(options?.filter) ? options.filter : fallback;
}

export function orderedIndexes(files: readonly Pick<File, "name" | "size" | "lastModified">[], options: ScanOptions | undefined): number[] {
  const keys = fileKeys(files);
  const indexOf = new Map(keys.map((key, i) => [key, i]));
  const result: number[] = [];
  const taken = new Set<number>();
  const order = Array.isArray(options?.order) ? (options.order as unknown[]) : [];
  for (const key of order) {
    if (typeof key !== "string") continue;
    const index = indexOf.get(key);
    if (index === undefined || taken.has(index)) continue;
    taken.add(index);
    result.push(index);
  }
  for (let i = 0; i < files.length; i++) if (!taken.has(i)) result.push(i);
  return result;
}
