// The decisions of the Merge, Split and Remove pages editors: blocking reasons, summaries and
// outcome lines. DOM-free; the editors only draw them.

import { countNoun } from "../toolkit/format";
import { formatPageRanges, pagesWord, parsePageGroups, validPages } from "./pdf-tools-common";
import type { PageList } from "../documents/page-list";

export type ProbeStatus =
  | { status: "checking" }
  | { status: "ok"; pages: number; shown?: PageList }
  | { status: "password"; wrong: boolean }
  | { status: "invalid" };

export type InfoStatus = "loading" | "ok" | "password" | "invalid";

export const CHECKING_FILES = "Checking the files…";
export const ADD_TWO = "Add at least two PDFs to merge them into one.";
export const PASSWORD_FIRST = "Enter the PDF's password first.";
export const UNREADABLE = "We couldn't read this PDF. Pick a different file.";
export const READING = "Reading the PDF…";

export interface MergeItem {
  key: string;
  skipped: boolean;
  probe: ProbeStatus | undefined;
}

export function mergeBlockingReason(items: readonly MergeItem[]): string | null {
  if (items.some((item) => item.probe?.status === "invalid")) return "Remove the files we can't read, then merge.";
  const included = items.filter((item) => !item.skipped);
  if (included.some((item) => item.probe?.status === "password")) return "Enter the password for each locked PDF, or skip it.";
  if (included.length < 2) return ADD_TWO;
  if (included.some((item) => !item.probe || item.probe.status === "checking")) return CHECKING_FILES;
  return null;
}

/** One id per row of the merge list: a file added twice gets #1 and #2. */
export function mergeItemIds(keys: readonly string[]): string[] {
  const seen = new Map<string, number>();
  return keys.map((key) => {
    const n = (seen.get(key) ?? 0) + 1;
    seen.set(key, n);
    return `${key}#${n}`;
  });
}

export function mergeSummary(items: readonly MergeItem[]): string {
  const included = items.filter((item) => !item.skipped);
  let text = countNoun(items.length, "file");
  const total = included.reduce((sum, item) => sum + (item.probe?.status === "ok" ? item.probe.pages : 0), 0);
  if (included.length > 0 && included.every((item) => item.probe?.status === "ok") && total > 0) {
    text += ` · ${total} ${pagesWord(total)} in total`;
  }
  return text;
}

export type SplitMode = "every" | "ranges" | "pick";

export interface SplitState {
  status: InfoStatus;
  count: number;
  mode: SplitMode;
  ranges: string;
  picked: readonly unknown[];
}

export function splitBlockingReason(s: SplitState): string | null {
  if (s.status === "password") return PASSWORD_FIRST;
  if (s.status === "invalid") return UNREADABLE;
  if (s.status === "loading") return READING;
  if (s.mode === "ranges") {
    const parsed = parsePageGroups(s.ranges, s.count);
    if (!parsed.ok) return parsed.error;
  }
  if (s.mode === "pick" && validPages(s.picked, s.count).length === 0) return "Pick at least one page.";
  if (s.mode === "every" && s.count === 1) return "This PDF has only one page, so there is nothing to split.";
  return null;
}

export function splitOutcome(s: SplitState): string {
  if (s.status !== "ok") return "";
  if (s.mode === "every") {
    if (s.count <= 1) return "";
    const tail = s.count > 20 ? " Each one downloads on its own, so Page ranges is quicker for long files." : "";
    return `Creates ${s.count} PDFs, one for each page.${tail}`;
  }
  if (s.mode === "ranges") {
    const parsed = parsePageGroups(s.ranges, s.count);
    if (!parsed.ok) return "";
    const k = parsed.groups.length;
    const shown = parsed.groups
      .slice(0, 6)
      .map((group) => (group.length === 1 ? `page ${group[0]}` : `pages ${formatPageRanges(group)}`));
    return `Creates ${k} ${k === 1 ? "PDF" : "PDFs"}: ${shown.join(", ")}${k > 6 ? ", …" : ""}.`;
  }
  const k = validPages(s.picked, s.count).length;
  return k === 0 ? "" : `Creates 1 PDF with ${k} ${pagesWord(k)}.`;
}

export interface RemoveState {
  status: InfoStatus;
  count: number;
  ranges: string;
  remove: readonly unknown[];
}

export function removalList(remove: readonly unknown[], count: number): number[] {
  return validPages(remove, count);
}

export function removeBlockingReason(s: RemoveState): string | null {
  if (s.status === "password") return PASSWORD_FIRST;
  if (s.status === "invalid") return UNREADABLE;
  if (s.status === "loading") return READING;
  if (s.ranges.trim() !== "") {
    const parsed = parsePageGroups(s.ranges, s.count);
    if (!parsed.ok) return parsed.error;
  }
  const list = removalList(s.remove, s.count);
  if (list.length === 0) return "Pick at least one page to remove.";
  if (list.length >= s.count) return "A PDF needs at least one page. Leave at least one page in.";
  return null;
}

export function removeOutcome(s: RemoveState): string {
  const k = removalList(s.remove, s.count).length;
  if (k === 0) return "";
  const m = s.count - k;
  if (m <= 0) return "That is every page. Leave at least one page in.";
  return `Removes ${k} ${pagesWord(k)}. The new PDF keeps ${m} ${pagesWord(m)}, in their original order.`;
}

/** Typing in the removal field: a blank text empties the list, an accepted one replaces it, a refused one keeps it. */
export function removalFromText(text: string, count: number, previous: readonly number[]): number[] {
  if (text.trim() === "") return [];
  const parsed = parsePageGroups(text, count);
  if (!parsed.ok) return [...previous];
  return [...new Set(parsed.groups.flat())].sort((a, b) => a - b);
}

export function togglePage(list: readonly number[], page: number): number[] {
  const set = new Set(list);
  if (set.has(page)) set.delete(page);
  else set.add(page);
  return [...set].sort((a, b) => a - b);
}

export function invertPages(list: readonly number[], count: number): number[] {
  const set = new Set(list);
  const out: number[] = [];
  for (let page = 1; page <= count; page++) if (!set.has(page)) out.push(page);
  return out;
}

/** Where an item lands when the arrow buttons move it. */
export function moveTarget(index: number, direction: -1 | 1, count: number): number | null {
  const to = index + direction;
  return to < 0 || to >= count ? null : to;
}
