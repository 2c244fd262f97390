// The update state and the automatic check.
// Placeholder: the state record, its subscription, `checkForUpdate` and the first step of
// `autoCheckForUpdate` are real, so the start-up order is observable; the question "Install and
// restart"/"Later", `installUpdate` and `restartToUpdate` are built by the updates issue.

import { invoke, NATIVE } from "./hostBridge";
import { createStore, useStore } from "./store";

export const UPDATE_CHECK_INTERVAL_MS = 21_600_000;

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

const updateStore = createStore<UpdateState>({ status: "idle" });
let keptUpdate: HostUpdate | null = null;

export function getUpdateState(): UpdateState {
  return updateStore.get();
}

export function subscribeUpdateState(listener: () => void): () => void {
  return updateStore.subscribe(listener);
}

export function useUpdateState(): UpdateState {
  return useStore(updateStore);
}

function notesOf(update: HostUpdate): string | null {
  const trimmed = (update.body ?? "").trim();
  return trimmed === "" ? null : trimmed;
}

export async function checkForUpdate(): Promise<HostUpdate | null> {
  if (!NATIVE) {
    updateStore.set({ status: "error", message: "Updates are checked in the installed app." });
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
    updateStore.set({ status: "error", message: "Couldn't reach the update server. Check your connection and try again." });
    return null;
  }
}

/** PLACEHOLDER: the download and installation of the kept update (later issue). */
export async function installUpdate(): Promise<void> {
  if (!keptUpdate) return;
}

/** PLACEHOLDER: the relaunch into an installed update (later issue). */
export async function restartToUpdate(): Promise<void> {
  return;
}

/** The automatic path; all failures are swallowed. Until the question is built, a found update stays "available". */
export async function autoCheckForUpdate(): Promise<void> {
  try {
    const status = updateStore.get().status;
    if (status !== "idle" && status !== "none" && status !== "error") return;
    await checkForUpdate();
  } catch {
    // the automatic check never disturbs the program
  }
}
