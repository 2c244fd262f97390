// The page selection of PDF to JPG and PDF to PNG: lenient, accepts the word "to", one
// ascending set of pages.

import { ENTER_PAGES, formatPageRanges, pagesWord } from "./pdf-tools-common";
import type { PageSetResult } from "./utilities-print";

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
