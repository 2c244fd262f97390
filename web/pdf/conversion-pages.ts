// The page selection of PDF to JPG and PDF to PNG: lenient, accepts the word "to", one
// ascending set of pages.

import { ENTER_PAGES, formatPageRanges, pagesWord } from "./pdf-tools-common";
import type { PageSetResult } from "./pdf-printing";

export { formatPageRanges };

const PIECE = /^(\d*)\s*(?:-|\u2013|to)\s*(\d*)$/i;

export function parsePageSelection(text: string, n: number): PageSetResult {
  const trimmed = text.trim();
  if (trimmed === "") return { error: ENTER_PAGES };
  const pages = new Set<number>();
  for (const piece of trimmed.split(/[,;]+/).map((p) => p.trim()).filter((p) => p !== "")) {
    let start: number;
    let end: number;
    const range = PIECE.exec(piece);
    if (/^\d+$/.test(piece)) {
      start = end = Number(piece);
    } else if (range) {
      start = range[1] ? Number(range[1]) : 1;
      end = range[2] ? Number(range[2]) : n;
    } else {
      return { error: `"${piece}" isn't a page number or range. Use numbers like 1-3, 5.` };
    }
    if (start < 1 || end < 1) return { error: "Page numbers start at 1." };
    if (start > n || end > n) {
      return { error: `This PDF has ${n} ${pagesWord(n)}, so page ${Math.max(start, end)} doesn't exist.` };
    }
    for (let page = Math.min(start, end); page <= Math.max(start, end); page++) pages.add(page);
  }
  if (pages.size === 0) return { error: ENTER_PAGES };
  return { pages: [...pages].sort((a, b) => a - b) };
}

export interface PageChoice {
  pages?: "all" | "custom" | string;
  range?: string;
}

export function selectPages(options: PageChoice, n: number): PageSetResult {
  if (options.pages !== "custom") return { pages: Array.from({ length: n }, (_, i) => i + 1) };
  return parsePageSelection(options.range ?? "", n);
}

// ---- the page grid's choices ------------------------------------------------------------------

/** The range "Choose pages" starts from: the typed one when there is one, else every page. */
export function customRangeStart(range: string, n: number): string {
  const trimmed = range.trim();
  if (trimmed !== "") return trimmed;
  return n === 1 ? "1" : `1-${n}`;
}

/** The pages a choice selects; none while the typed range does not parse. */
export function selectedPages(options: PageChoice, n: number): Set<number> {
  const result = selectPages(options, n);
  return new Set("pages" in result ? result.pages : []);
}

/** The options after tapping one page: every page selected is "all" (the typed range stays). */
export function toggledChoice(selected: ReadonlySet<number>, page: number, n: number): PageChoice {
  const next = new Set(selected);
  if (next.has(page)) next.delete(page);
  else next.add(page);
  if (next.size === n) return { pages: "all" };
  return { pages: "custom", range: formatPageRanges([...next]) };
}

export function selectionLine(k: number, n: number): string {
  return `${k} of ${n} ${pagesWord(n)} selected. Tap pages below to add or remove them.`;
}

export interface NumberedPageSize {
  page: number;
  width: number;
  height: number;
}

/** The page with the lowest largest resolution within the raster limit (the first on ties). */
export function lowestResolutionPage(sizes: readonly NumberedPageSize[], maxPixels: number): { page: number; dpi: number } | undefined {
  let lowest: { page: number; dpi: number } | undefined;
  for (const { page, width, height } of sizes) {
    if (!(width > 0 && height > 0)) continue;
    const dpi = Math.floor(72 * Math.sqrt(maxPixels / (width * height)));
    if (!lowest || dpi < lowest.dpi) lowest = { page, dpi };
  }
  return lowest;
}

export function resolutionWarning(lowest: { page: number; dpi: number } | undefined, pageCount: number): string | null {
  if (!lowest || lowest.dpi >= 300) return null;
  const who = pageCount > 1 ? `Page ${lowest.page} is` : "This page is";
  return `${who} large, so it is rendered at up to ${lowest.dpi} dpi, your browser's limit (about 16 megapixels per image).`;
}
