// What the scan tools' pages editor decides from the options alone: which photos it lists in
// which order, what each is called, which stored entries went stale and what holds a run back.

import type { ToolOptions } from "../toolkit/contract";
import { orderedIndexes, type ScanFilter } from "./scan-pipeline";

export type ScanEditorMode = "document" | "id-card" | "passport";

export const DEFAULT_FILTER_BY_MODE: Readonly<Record<ScanEditorMode, ScanFilter>> = {
  document: "enhance",
  "id-card": "original",
  passport: "original",
};
export const REMOVE_TO_CONTINUE = " Remove it from the list to continue.";

export interface PageEntry {
  quad?: unknown;
  rot?: unknown;
}

type FileFacts = Pick<File, "name" | "size" | "lastModified">;

/** The photos' indexes as the editor lists them: in page order, front then back, or as added. */
export function displayIndexes(files: readonly FileFacts[], options: ToolOptions, mode: ScanEditorMode): number[] {
  if (mode === "document") return orderedIndexes(files, options);
  if (mode === "id-card") return files.length === 2 && options.swap === true ? [1, 0] : files.map((_f, i) => i).slice(0, 2);
  return files.map((_f, i) => i);
}

/** The name of the photo at `at` in the list: a side of the card, or a page. */
export function pageLabel(mode: ScanEditorMode, at: number): string {
  return mode === "id-card" ? (at === 0 ? "Front" : "Back") : `Page ${at + 1}`;
}

/** What holds the run back: a photo that cannot be read, or a card without its back. */
export function blockedReason(unreadable: string | undefined, mode: ScanEditorMode, fileCount: number): string | null {
  if (unreadable !== undefined) return unreadable + REMOVE_TO_CONTINUE;
  return mode === "id-card" && fileCount === 1 ? "Add a photo of the back of the card to continue." : null;
}

/** The changes that drop the entries of photos no longer chosen, and a swap with one side. */
export function staleOptionChanges(options: ToolOptions, keys: readonly string[], fileCount: number): ToolOptions {
  const present = new Set(keys);
  const changes: ToolOptions = {};
  const pages = options.pages;
  if (pages && typeof pages === "object" && !Array.isArray(pages)) {
    const kept = Object.fromEntries(Object.entries(pages).filter(([k]) => present.has(k)));
    if (Object.keys(kept).length !== Object.keys(pages).length) changes.pages = kept;
  }
  if (Array.isArray(options.order)) {
    const kept = options.order.filter((k) => typeof k === "string" && present.has(k));
    if (kept.length !== options.order.length) changes.order = kept;
  }
  if (options.swap === true && fileCount < 2) changes.swap = false;
  return changes;
}

/** The options with `changes` written into the entry of the photo `key`. */
export function withPageEntry(previous: ToolOptions, key: string, changes: PageEntry): ToolOptions {
  const pages = previous.pages && typeof previous.pages === "object" && !Array.isArray(previous.pages) ? (previous.pages as Record<string, PageEntry>) : {};
  return { ...previous, pages: { ...pages, [key]: { ...(pages[key] ?? {}), ...changes } } };
}
