// The update state, the automatic check at start and every six hours, the native question,
// the download with progress and the relaunch. The host's updater finds, verifies and installs;
// this module decides when, asks the user and keeps the state that About draws.

import { sendEvent } from "./analytics";
import { invoke, listen, NATIVE } from "./hostBridge";
import { SERVICES } from "./serviceSettings";
import { createStore, useStore } from "./store";

export const UPDATE_CHECK_INTERVAL_MS = 21_600_000;

export const OUTSIDE_HOST_MESSAGE = "Updates are checked in the installed app.";
export const NOT_SET_UP_MESSAGE = "Updates are not set up in this build of Vorn.";
export const CHECK_FAILED_MESSAGE = "Couldn't reach the update server. Check your connection and try again.";
export const INSTALL_FAILED_MESSAGE = "The update didn't install. Try again in a minute.";
export const QUESTION_TITLE = "Update Vorn";
export const INSTALL_ANSWER = "Install and restart";
export const LATER_ANSWER = "Later";

export type UpdateState =
  | { status: "idle" }
  | { status: "checking" }
  | { status: "available"; version: string; notes: string | null }
  | { status: "none"; checkedAt: number }
  | { status: "downloading"; version: string; notes: string | null; done: number; total: number | null }
  | { status: "ready"; version: string; notes: string | null }
  | { status: "error"; message: string };

export interface HostUpdate {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
  rawJson?: unknown;
}

type InstallEvent =
  | { event: "Started"; data?: { contentLength?: number | null } }
  | { event: "Progress"; data?: { chunkLength?: number } }
  | { event: "Finished" };

const updateStore = createStore<UpdateState>({ status: "idle" });
let keptUpdate: HostUpdate | null = null;
let nextChannel = 1;

export function getUpdateState(): UpdateState {
  return updateStore.get();
}

export function subscribeUpdateState(listener: () => void): () => void {
  return updateStore.subscribe(listener);
}

export function useUpdateState(): UpdateState {
  return useStore(updateStore);
}

export function questionMessage(version: string): string {
  return "Vorn " + version + " is available. Install it now? Vorn restarts when it's done.";
}

function notesOf(update: HostUpdate): string | null {
  const trimmed = (update.body ?? "").trim();
  return trimmed === "" ? null : trimmed;
}

export async function checkForUpdate(): Promise<HostUpdate | null> {
  if (!NATIVE) {
    updateStore.set({ status: "error", message: OUTSIDE_HOST_MESSAGE });
    return null;
  }
  // Without an endpoint and a key the host would only ever answer "no update".
  if (!SERVICES.updatesConfigured) {
    updateStore.set({ status: "error", message: NOT_SET_UP_MESSAGE });
    return null;
  }
  const state = updateStore.get();
  if (state.status === "downloading" || state.status === "ready") return keptUpdate;
  updateStore.set({ status: "checking" });
  try {
    const update = await invoke<HostUpdate | null>("plugin:updater|check");
    if (update) {
      keptUpdate = update;
      updateStore.set({ status: "available", version: update.version, notes: notesOf(update) });
      return update;
    }
    keptUpdate = null;
    updateStore.set({ status: "none", checkedAt: Date.now() });
    return null;
  } catch {
    updateStore.set({ status: "error", message: CHECK_FAILED_MESSAGE });
    return null;
  }
}

/** Downloads and installs the kept update; the state follows the host's events. */
export async function installUpdate(): Promise<void> {
  const update = keptUpdate;
  if (!update) return;
  const { version } = update;
  const notes = notesOf(update);
  let done = 0;
  let total: number | null = null;
  updateStore.set({ status: "downloading", version, notes, done, total });
  const channel = "update-progress-" + String(nextChannel++);
  const stop = listen(channel, (payload) => {
    const event = payload as InstallEvent;
    if (event.event === "Started") {
      const length = event.data?.contentLength;
      total = typeof length === "number" && Number.isFinite(length) ? length : null;
    } else if (event.event === "Progress") {
      const chunk = event.data?.chunkLength;
      if (typeof chunk === "number" && Number.isFinite(chunk)) done += chunk;
    }
    updateStore.set({ status: "downloading", version, notes, done, total });
  });
  try {
    await invoke("plugin:updater|download_and_install", { onEvent: channel, rid: update.rid });
    updateStore.set({ status: "ready", version, notes });
  } catch {
    updateStore.set({ status: "error", message: INSTALL_FAILED_MESSAGE });
  } finally {
    stop();
  }
}

/** How long the relaunch waits for the update_installed event to reach the collector. */
export const INSTALLED_EVENT_WAIT_MS = 2_000;

/** About's "Restart and update". A failed relaunch leaves the state at ready. */
export async function restartToUpdate(): Promise<void> {
  const state = updateStore.get();
  if (state.status === "ready") {
    // The relaunch replaces this process, and an event still on its way would go with it.
    let timer: ReturnType<typeof setTimeout> | undefined;
    await Promise.race([
      sendEvent("update_installed", { to_version: state.version }),
      new Promise<void>((resolve) => (timer = setTimeout(resolve, INSTALLED_EVENT_WAIT_MS))),
    ]);
    clearTimeout(timer);
  }
  try {
    await invoke("plugin:process|restart");
  } catch {
    // the panel keeps offering the restart
  }
}

async function askToInstall(version: string): Promise<boolean> {
  try {
    const answer = await invoke<unknown>("plugin:dialog|message", {
      message: questionMessage(version),
      title: QUESTION_TITLE,
      buttons: { OkCancelCustom: [INSTALL_ANSWER, LATER_ANSWER] },
    });
    return answer === INSTALL_ANSWER;
  } catch {
    return false;
  }
}

/** The automatic path; all failures are swallowed. After "Later" the update waits on About. */
export async function autoCheckForUpdate(): Promise<void> {
  try {
    const status = updateStore.get().status;
    if (status !== "idle" && status !== "none" && status !== "error") return;
    const update = await checkForUpdate();
    if (!update) return;
    if (!(await askToInstall(update.version))) return;
    await installUpdate();
    if (updateStore.get().status === "ready") await invoke("plugin:process|restart");
  } catch {
    // the automatic check never disturbs the program
  }
}

export interface UpdateTimers {
  setInterval(run: () => void, ms: number): unknown;
}

/** The check at once and then every six hours from now, whatever the state. */
export function startUpdateChecks(timers: UpdateTimers = globalThis): void {
  void autoCheckForUpdate();
  timers.setInterval(() => void autoCheckForUpdate(), UPDATE_CHECK_INTERVAL_MS);
}
