// Saving through the host: download links to result blobs become saves through the native
// dialogs, gathered into batches; web and mail links open with the system's handler.
// The flow takes its host calls, preferences, route and timers as dependencies so that it runs
// in Node; the defaults below wire it to the bridge.

import { invoke, invokeBytes } from "./hostBridge";
import { getPrefs } from "./prefs";
import { markRunSaved } from "./recent";
import { currentRoute, routeToolSlug } from "./routes";

/** Quiet time after the last queued click before the batch is saved. */
export const SAVE_BATCH_DELAY_MS = 700;
/** The highest number a renamed file takes: name (2) … name (999). */
export const MAX_NAME_NUMBER = 999;
/** Window event carrying the one sentence that tells the user a save failed. */
export const SAVE_FAILED_EVENT = "vorn:save-failed";

export interface QueuedDownload {
  url: string;
  name: string;
}

/** The host operations that saving uses. */
export interface SaveHost {
  chooseSavePath(defaultPath: string): Promise<unknown>;
  chooseFolder(options: { title: string; defaultPath?: string }): Promise<unknown>;
  pathExists(path: string): Promise<boolean>;
  saveBytes(path: string, bytes: Uint8Array): Promise<void>;
  showInFolder(path: string): Promise<void>;
  readBlob(url: string): Promise<Uint8Array>;
}

export interface SaveFlowDeps {
  host: SaveHost;
  prefs(): { saveFolder: string | null; revealAfterSave: boolean };
  route(): string;
  markRunSaved(tool: string | undefined, paths: readonly string[]): void;
  reportFailure(message: string): void;
  log(...values: unknown[]): void;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
}

// ---- names and paths ------------------------------------------------------------------------

/** A backslash when the folder path holds one, else a slash. */
export function pathSeparator(folder: string): string {
  return folder.includes("\\") ? "\\" : "/";
}

/** The folder and the name, with a separator only when the folder does not end with one. */
export function joinFolder(folder: string, name: string): string {
  const sep = pathSeparator(folder);
  return folder.endsWith(sep) ? folder + name : folder + sep + name;
}

/** Base and extension at the last dot, unless that dot is the name's first character. */
export function splitName(name: string): { base: string; ext: string } {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? { base: name.slice(0, dot), ext: name.slice(dot) } : { base: name, ext: "" };
}

/** The name itself for n = 1, else the base, " (n)" and the extension. */
export function numberedName(name: string, n: number): string {
  if (n <= 1) return name;
  const { base, ext } = splitName(name);
  return `${base} (${n})${ext}`;
}

/**
 * The first path for the name in the folder that neither exists nor is `taken` (paths chosen
 * by a save still in flight, which the disk does not show yet); null when every name up to
 * (999) is used.
 */
export async function uniqueSavePath(
  folder: string,
  name: string,
  exists: (path: string) => Promise<boolean>,
  taken: ReadonlySet<string> = new Set(),
): Promise<string | null> {
  for (let n = 1; n <= MAX_NAME_NUMBER; n += 1) {
    const candidate = joinFolder(folder, numberedName(name, n));
    if (!taken.has(candidate) && !(await exists(candidate))) return candidate;
  }
  return null;
}

// ---- clicks ---------------------------------------------------------------------------------

export type LinkAction =
  | { kind: "save"; download: QueuedDownload }
  | { kind: "open"; url: string }
  | { kind: "none" };

/** What a click on an anchor does, from its raw link and its download attribute (null: none). */
export function linkActionFor(href: string | null, download: string | null): LinkAction {
  if (href === null) return { kind: "none" };
  if (download !== null && href.startsWith("blob:")) {
    return { kind: "save", download: { url: href, name: download === "" ? "file" : download } };
  }
  if (/^(https?|mailto):/i.test(href)) return { kind: "open", url: href };
  return { kind: "none" };
}

// ---- failure sentences ----------------------------------------------------------------------

export const DIALOG_FAILED_MESSAGE = "The save dialog could not be opened, so nothing was saved.";

/** One sentence for a file that could not be saved, with what the batch saved before it. */
export function saveFailureMessage(name: string, savedCount: number, total: number, noFreeName = false): string {
  const reason = noFreeName
    ? `${name} was not saved because every name up to ${numberedName(name, MAX_NAME_NUMBER)} is taken in that folder`
    : `${name} could not be saved`;
  return total > 1 ? `${reason}; ${savedCount} of ${total} files were saved.` : `${reason}.`;
}

class NoFreeName extends Error {
  constructor(name: string) {
    super("no free name for " + name);
  }
}

// ---- the save flow --------------------------------------------------------------------------

export interface SaveFlow {
  enqueue(download: QueuedDownload): void;
  /** Saves the queued downloads; resolves when the batch is done (tests await it). */
  flush(): Promise<void>;
  pending(): number;
}

export function createSaveFlow(deps: SaveFlowDeps): SaveFlow {
  let queue: QueuedDownload[] = [];
  let timer: unknown = null;
  // Paths that a batch in flight has chosen but may not have written yet: a second batch that
  // flushes meanwhile must not pick them too.
  const reserved = new Set<string>();

  async function saveOne(item: QueuedDownload, path: string, saved: string[]): Promise<void> {
    const bytes = await deps.host.readBlob(item.url);
    await deps.host.saveBytes(path, bytes);
    saved.push(path);
  }

  async function flush(): Promise<void> {
    const batch = queue;
    queue = [];
    timer = null;
    if (batch.length === 0) return;
    const tool = routeToolSlug(deps.route());
    const { saveFolder, revealAfterSave } = deps.prefs();
    const saved: string[] = [];
    const chosen: string[] = [];
    let current: QueuedDownload | undefined;
    let failed = false;
    try {
      let answer: unknown;
      try {
        answer =
          batch.length === 1
            ? await deps.host.chooseSavePath(saveFolder ? joinFolder(saveFolder, batch[0]!.name) : batch[0]!.name)
            : await deps.host.chooseFolder({
                title: `Choose a folder for ${batch.length} files`,
                ...(saveFolder ? { defaultPath: saveFolder } : {}),
              });
      } catch (error) {
        deps.log("save failed", error);
        deps.reportFailure(DIALOG_FAILED_MESSAGE);
        return;
      }
      if (typeof answer !== "string") return;
      if (batch.length === 1) {
        current = batch[0]!;
        chosen.push(answer);
        reserved.add(answer);
        await saveOne(current, answer, saved);
      } else {
        for (const item of batch) {
          current = item;
          const path = await uniqueSavePath(answer, item.name, deps.host.pathExists, reserved);
          if (path === null) throw new NoFreeName(item.name);
          chosen.push(path);
          reserved.add(path);
          await saveOne(item, path, saved);
        }
      }
    } catch (error) {
      failed = true;
      deps.log("save failed", error);
      deps.reportFailure(
        saveFailureMessage(current?.name ?? "file", saved.length, batch.length, error instanceof NoFreeName),
      );
    } finally {
      for (const path of chosen) reserved.delete(path);
    }
    // Files written before a failure are on disk, so the run lists them too.
    if (saved.length > 0) deps.markRunSaved(tool, saved);
    if (!failed && revealAfterSave && saved[0] !== undefined) {
      deps.host.showInFolder(saved[0]).catch(() => undefined);
    }
  }

  return {
    enqueue(download) {
      queue.push(download);
      if (timer !== null) deps.clearTimer(timer);
      timer = deps.setTimer(() => void flush(), SAVE_BATCH_DELAY_MS);
    },
    flush,
    pending: () => queue.length,
  };
}

// ---- the host operations --------------------------------------------------------------------

export function chooseSavePath(defaultPath: string): Promise<unknown> {
  return invoke("plugin:dialog|save", { options: { defaultPath } });
}

export function chooseFolder(options: { title: string; defaultPath?: string }): Promise<unknown> {
  return invoke("plugin:dialog|open", { options: { directory: true, multiple: false, ...options } });
}

export async function pathExists(path: string): Promise<boolean> {
  return (await invoke("plugin:fs|exists", { path })) === true;
}

export async function saveBytes(path: string, bytes: Uint8Array): Promise<void> {
  await invokeBytes("plugin:fs|write_file", bytes, { path: encodeURIComponent(path) });
}

export async function showInFolder(path: string): Promise<void> {
  await invoke("plugin:opener|reveal_item_in_dir", { paths: [path] });
}

export async function openExternal(url: string): Promise<void> {
  await invoke("plugin:opener|open_url", { url });
}

// The bridge takes bytes, never a Blob: a Blob body crashes the web view's host.
async function readBlob(url: string): Promise<Uint8Array> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`the result at ${url} is gone (${response.status})`);
  return new Uint8Array(await response.arrayBuffer());
}

let defaultFlow: SaveFlow | undefined;

function saveFlow(): SaveFlow {
  defaultFlow ??= createSaveFlow({
    host: { chooseSavePath, chooseFolder, pathExists, saveBytes, showInFolder, readBlob },
    prefs: getPrefs,
    route: currentRoute,
    markRunSaved,
    reportFailure: (message) => window.dispatchEvent(new CustomEvent(SAVE_FAILED_EVENT, { detail: message })),
    log: (...values) => console.error(...values),
    setTimer: (run, ms) => window.setTimeout(run, ms),
    clearTimer: (handle) => window.clearTimeout(handle as number),
  });
  return defaultFlow;
}

/** Saves the queued downloads now; the quiet timer calls it. */
export function flushSaveQueue(): Promise<void> {
  return saveFlow().flush();
}

function anchorOf(target: EventTarget | null): Element | null {
  const node = target as Node | null;
  const element = node && node.nodeType === 1 ? (node as Element) : (node?.parentElement ?? null);
  return element?.closest("a") ?? null;
}

/** The capture-phase click handler on the document, installed once inside the host. */
export function interceptDownloads(event: MouseEvent): void {
  const anchor = anchorOf(event.target);
  if (!anchor) return;
  const action = linkActionFor(anchor.getAttribute("href"), anchor.getAttribute("download"));
  if (action.kind === "save") {
    event.preventDefault();
    saveFlow().enqueue(action.download);
  } else if (action.kind === "open") {
    event.preventDefault();
    // Only a person's click opens a link; a page script's click() is stopped here.
    if (event.isTrusted) void openExternal(action.url);
  }
}
