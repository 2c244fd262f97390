// The Recent runs that Home lists, newest first, kept in local storage.

import { trackEvent } from "./analytics";
import { createStore, useStore } from "./store";
import { isRecord, readStoredJson, storedCount, storedText, storedTime, writeStoredJson } from "./storage";

export const RECENT_KEY = "vorn_desktop_recent_v1";
export const RECENT_MAX = 20;
/** Online files of one tool recorded within this time of the newest entry join that entry. */
export const ONLINE_MERGE_WINDOW_MS = 15_000;
/** A save attaches only to a run recorded less than this long ago. */
export const SAVE_WINDOW_MS = 3_600_000;

export interface RecentRun {
  id: string;
  tool: string;
  count: number;
  at: number;
  local?: boolean;
  name: string | null;
  path: string | null;
  savedCount: number;
  saved: boolean;
}

const SLUG_MAX = 100;
const NAME_MAX = 1024;
const PATH_MAX = 4096;

/**
 * A stored entry as Home can draw it, or null when it has no tool or no time a date formatter
 * takes; fields of the wrong type get their empty value. The id is checked by the list.
 */
function storedRun(entry: unknown): Omit<RecentRun, "id"> & { id: string | null } | null {
  if (!isRecord(entry)) return null;
  const tool = storedText(entry.tool, SLUG_MAX);
  const at = storedTime(entry.at);
  if (tool === null || at === null) return null;
  return {
    id: storedText(entry.id, SLUG_MAX),
    tool,
    count: storedCount(entry.count, 1),
    at,
    local: entry.local === true,
    name: storedText(entry.name, NAME_MAX),
    path: storedText(entry.path, PATH_MAX),
    savedCount: storedCount(entry.savedCount, 0),
    saved: entry.saved === true,
  };
}

/** A stored array's first 20 entries that Home can draw, repaired where a field is wrong; ids made unique. */
export function recentFromStored(stored: unknown): RecentRun[] {
  if (!Array.isArray(stored)) return [];
  const runs: RecentRun[] = [];
  const ids = new Set<string>();
  for (const entry of stored) {
    if (runs.length === RECENT_MAX) break;
    const run = storedRun(entry);
    if (run === null) continue;
    let id = run.id;
    while (id === null || ids.has(id)) id = newRunId(run.at);
    ids.add(id);
    runs.push({ ...run, id });
  }
  return runs;
}

export function newRunId(now: number, random: number = Math.random()): string {
  return "run-" + now.toString(36) + "-" + random.toString(36).slice(2, 8);
}

/** The list after recording a run at `now` (pure). */
export function withRecordedRun(
  list: readonly RecentRun[],
  tool: string,
  files: number,
  local: boolean,
  now: number,
  id: string,
): RecentRun[] {
  const newest = list[0];
  if (
    !local &&
    newest !== undefined &&
    newest.local !== true &&
    newest.tool === tool &&
    now - newest.at < ONLINE_MERGE_WINDOW_MS
  ) {
    return [{ ...newest, count: newest.count + files, at: now }, ...list.slice(1)];
  }
  const run: RecentRun = {
    id,
    tool,
    count: files,
    at: now,
    local,
    name: null,
    path: null,
    savedCount: 0,
    saved: false,
  };
  return [run, ...list].slice(0, RECENT_MAX);
}

/** The text after the last "/" or "\", or the whole path when nothing follows it. */
export function pathBaseName(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  const rest = path.slice(cut + 1);
  return rest === "" ? path : rest;
}

/** The list after a save of `paths` at `now`; the same list when nothing matches (pure). */
export function withSavedRun(
  list: readonly RecentRun[],
  tool: string | undefined,
  paths: readonly string[],
  now: number,
): readonly RecentRun[] {
  const first = paths[0];
  if (first === undefined) return list;
  const index = list.findIndex(
    (run) => (tool === undefined || run.tool === tool) && now - run.at < SAVE_WINDOW_MS,
  );
  const run = list[index];
  if (run === undefined) return list;
  const saved: RecentRun = {
    ...run,
    saved: true,
    name: run.name ?? pathBaseName(first),
    path: run.path ?? first,
    savedCount: (run.savedCount ?? 0) + paths.length,
  };
  return [...list.slice(0, index), saved, ...list.slice(index + 1)];
}

const recentStore = createStore<readonly RecentRun[]>(recentFromStored(readStoredJson(RECENT_KEY)), (value) =>
  writeStoredJson(RECENT_KEY, value),
);

function setRecent(list: readonly RecentRun[]): void {
  recentStore.set(list.slice(0, RECENT_MAX));
}

export function getRecentRuns(): readonly RecentRun[] {
  return recentStore.get();
}

export function subscribeRecent(listener: () => void): () => void {
  return recentStore.subscribe(listener);
}

export function useRecentRuns(): readonly RecentRun[] {
  return useStore(recentStore);
}

/** The usage event of a run that starts; the record is made regardless of consent. */
export function trackRunStart(tool: string, files: number, local: boolean): void {
  trackEvent("conversion", { tool, files, mode: local ? "offline" : "online" });
}

/** Adds a run to the list without the usage event (online files join a recent entry of their tool). */
export function addRecentRun(tool: string, files: number, local: boolean): void {
  const now = Date.now();
  const list = recentStore.get();
  let id = newRunId(now);
  while (list.some((run) => run.id === id)) id = newRunId(now);
  setRecent(withRecordedRun(list, tool, files, local, now, id));
}

export function recordRun(tool: string, files: number, local: boolean): void {
  trackRunStart(tool, files, local);
  addRecentRun(tool, files, local);
}

export function markRunSaved(tool: string | undefined, paths: readonly string[]): void {
  const list = recentStore.get();
  const next = withSavedRun(list, tool, paths, Date.now());
  if (next !== list) setRecent(next);
}

export function clearRecent(): void {
  setRecent([]);
}
