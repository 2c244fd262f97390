// Saving through the host: download links to result blobs become saves through the native
// dialogs, gathered into batches; web and mail links open with the system's handler.
// The flow takes its host calls, preferences, route and timers as dependencies so that it runs
// in Node; the defaults below wire it to the bridge.

import { invoke, invokeBytes, rejectionReason } from "../../host/hostBridge";
import { getPrefs } from "../../host/prefs";
import { markRunSaved } from "../../host/recent";
import { currentRoute, routeToolSlug } from "./routes";

/** Quiet time after the last queued click before the batch is saved. */
export const SAVE_BATCH_DELAY_MS = 700;
/** The highest number a renamed file takes: name (2) … name (999). */
export const MAX_NAME_NUMBER = 999;

export interface QueuedDownload {
  url: string;
  name: string;
  /** The save-notice scope of the click: a failure is shown only while that scope lasts. */
  scope?: number;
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
  /** The current save-notice scope, taken with each click. */
  scope?(): number;
  reportFailure(message: string, scope?: number): void;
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

/** The last piece of a path: the file's name as the dialog chose it. */
export function fileNameOf(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return path.slice(cut + 1) || path;
}

/** Base and extension at the last dot, unless that dot is the name's first character. */
export function splitName(name: string): { base: string; ext: string } {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? { base: name.slice(0, dot), ext: name.slice(dot) } : { base: name, ext: "" };
}

/**
 * The name itself for n = 1, else the base, " (n)" and the extension. A base that already ends
 * in " (n)" (a result the widget numbered, a file saved before) is numbered from its own base,
 * so that "x (2).png" becomes "x (3).png" and never "x (2) (2).png".
 */
export function numberedName(name: string, n: number): string {
  if (n <= 1) return name;
  const { base, ext } = splitName(name);
  const plain = /^(.*\S) \([1-9]\d*\)$/.exec(base)?.[1] ?? base;
  return `${plain} (${n})${ext}`;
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

/** Why a save failed, as the host's file commands name it; anything else has no reason. */
export type SaveFailureReason = "read_only" | "disk_full" | "folder_gone" | "no_free_name";

const REASON_CLAUSES: Record<SaveFailureReason, (name: string) => string> = {
  read_only: (name) => `${name} could not be saved because its folder is read-only`,
  disk_full: (name) => `${name} could not be saved because the disk is full`,
  folder_gone: (name) => `${name} could not be saved because its folder is no longer there`,
  no_free_name: (name) =>
    `${name} was not saved because every name up to ${numberedName(name, MAX_NAME_NUMBER)} is taken in that folder`,
};

const HOST_REASONS: ReadonlySet<string> = new Set<SaveFailureReason>(["read_only", "disk_full", "folder_gone"]);

/** Why a step of a save failed, when it is a reason the user is told about. */
export function saveFailureReason(failure: unknown): SaveFailureReason | undefined {
  if (failure instanceof NoFreeName) return "no_free_name";
  const reason = rejectionReason(failure);
  return reason !== undefined && HOST_REASONS.has(reason) ? (reason as SaveFailureReason) : undefined;
}

/**
 * One sentence for a file that could not be saved, named as it was to be written, with why
 * and what the batch saved before it.
 */
export function saveFailureMessage(
  name: string,
  savedCount: number,
  total: number,
  reason?: SaveFailureReason,
): string {
  const clause = reason ? REASON_CLAUSES[reason](name) : `${name} could not be saved`;
  return total > 1 ? `${clause}; ${savedCount} of ${total} files were saved.` : `${clause}.`;
}

class NoFreeName extends Error {
  constructor(name: string) {
    super("no free name for " + name);
  }
}

// ---- the save-failed notice -----------------------------------------------------------------

/**
 * The one line that tells the user a save failed. It belongs to the results it is about: the
 * tool widget ends the scope when it lets its results go (a new run, a reset, leaving the tool),
 * which clears the line, and a failure of a click made in an ended scope is not shown.
 */
export class SaveNotice {
  private scopeId = 0;
  private message: string | null = null;
  private readonly listeners = new Set<() => void>();

  scope = (): number => this.scopeId;
  current = (): string | null => this.message;
  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  show = (message: string, scope: number = this.scopeId): void => {
    if (scope === this.scopeId) this.set(message);
  };
  dismiss = (): void => this.set(null);
  endScope = (): void => {
    this.scopeId += 1;
    this.set(null);
  };

  private set(message: string | null): void {
    if (message === this.message) return;
    this.message = message;
    for (const listener of [...this.listeners]) listener();
  }
}

export const saveNotice = new SaveNotice();

// ---- the save flow --------------------------------------------------------------------------

export interface SaveFlow {
  enqueue(download: QueuedDownload): void;
  /** Saves the queued downloads; resolves when the batch is done (tests await it). */
  flush(): Promise<void>;
  pending(): number;
}

/**
 * Paths a file of a folder batch may not take: those of saves in flight, and the names listed
 * for the batch's later files, so that a listed "x (2).png" lands under that name and not a
 * renamed "x.png" before it. The file's own listed name stays open to it.
 */
export function blockedPaths(
  folder: string,
  names: readonly string[],
  index: number,
  reserved: ReadonlySet<string>,
): Set<string> {
  const own = joinFolder(folder, names[index]!);
  const blocked = new Set(reserved);
  for (const later of names.slice(index + 1)) {
    const path = joinFolder(folder, later);
    if (path !== own) blocked.add(path);
  }
  return blocked;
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
    let target: string | undefined;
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
        deps.reportFailure(DIALOG_FAILED_MESSAGE, batch.at(-1)!.scope);
        return;
      }
      if (typeof answer !== "string") return;
      if (batch.length === 1) {
        current = batch[0]!;
        target = answer;
        chosen.push(answer);
        reserved.add(answer);
        await saveOne(current, answer, saved);
      } else {
        const names = batch.map((item) => item.name);
        for (const [index, item] of batch.entries()) {
          current = item;
          target = undefined;
          const blocked = blockedPaths(answer, names, index, reserved);
          const path = await uniqueSavePath(answer, item.name, deps.host.pathExists, blocked);
          if (path === null) throw new NoFreeName(item.name);
          target = path;
          chosen.push(path);
          reserved.add(path);
          await saveOne(item, path, saved);
        }
      }
    } catch (error) {
      failed = true;
      deps.log("save failed", error);
      const name = target !== undefined ? fileNameOf(target) : (current?.name ?? "file");
      deps.reportFailure(
        saveFailureMessage(name, saved.length, batch.length, saveFailureReason(error)),
        current?.scope,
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
      queue.push(deps.scope ? { ...download, scope: deps.scope() } : download);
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
    scope: saveNotice.scope,
    reportFailure: saveNotice.show,
    log: (...values) => console.error(...values),
    setTimer: (run, ms) => window.setTimeout(run, ms),
    clearTimer: (handle) => window.clearTimeout(handle as number),
  });
  return defaultFlow;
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
