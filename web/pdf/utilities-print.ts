// Print PDF's page selection: lenient about separators, one ascending set of pages.

import { describeRuns, notAPageOrRange, pagesWord } from "./pdf-tools-common";

export type PageSetResult = { pages: number[] } | { error: string };

const ENTER_PRINT_PAGES = "Enter the pages to print, for example 1-3, 5.";
const PIECE = /^(\d*)-(\d*)$|^\d+$/;

export function parsePageRange(text: string, n: number): PageSetResult {
  const normalised = text.trim().replace(/\s*[-\u2013]\s*/g, "-");
  if (normalised === "") return { error: ENTER_PRINT_PAGES };
  const pages = new Set<number>();
  for (const piece of normalised.split(/[,;\s]+/).filter((p) => p !== "")) {
    const match = PIECE.exec(piece);
    if (!match || piece === "-") return { error: notAPageOrRange(piece) };
    const single = match[1] === undefined;
    const start = single ? Number(piece) : match[1] ? Number(match[1]) : 1;
    const end = single ? start : match[2] ? Number(match[2]) : n;
    if (start < 1 || end < 1) return { error: "Page numbers start at 1." };
    if (start > n || end > n) return { error: `This PDF has ${n} ${pagesWord(n)}, so "${piece}" is out of range.` };
    for (let page = Math.min(start, end); page <= Math.max(start, end); page++) pages.add(page);
  }
  if (pages.size === 0) return { error: ENTER_PRINT_PAGES };
  return { pages: [...pages].sort((a, b) => a - b) };
}

/** Print PDF's subset label for an ascending list without repeats. */
export function describePages(pages: readonly number[]): string {
  return describeRuns(pages);
}
