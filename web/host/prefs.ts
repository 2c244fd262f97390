// The user's preferences, kept as one JSON value in local storage.

import { createStore, useStore } from "./store";
import { isRecord, readStoredJson, storedText, writeStoredJson } from "./storage";

export const PREFS_KEY = "vorn_desktop_prefs_v1";

export interface Preferences {
  saveFolder: string | null;
  revealAfterSave: boolean;
  analytics: null | "on" | "off";
  [unknownStoredField: string]: unknown;
}

export const DEFAULT_PREFS: Readonly<Preferences> = Object.freeze({
  saveFolder: null,
  revealAfterSave: false,
  analytics: null,
});

const FOLDER_MAX = 4096;

/** Stored fields laid over the defaults; a known field of the wrong type keeps its default, unknown fields stay. */
export function prefsFromStored(stored: unknown): Preferences {
  if (!isRecord(stored)) return { ...DEFAULT_PREFS };
  return {
    ...stored,
    saveFolder: storedText(stored.saveFolder, FOLDER_MAX),
    revealAfterSave: stored.revealAfterSave === true,
    analytics: stored.analytics === "on" || stored.analytics === "off" ? stored.analytics : null,
  };
}

const prefsStore = createStore<Preferences>(prefsFromStored(readStoredJson(PREFS_KEY)), (value) =>
  writeStoredJson(PREFS_KEY, value),
);

/** The same object until the next change, so views can compare snapshots by identity. */
export function getPrefs(): Preferences {
  return prefsStore.get();
}

export function setPrefs(fields: Partial<Preferences>): void {
  prefsStore.set({ ...prefsStore.get(), ...fields });
}

export function subscribePrefs(listener: () => void): () => void {
  return prefsStore.subscribe(listener);
}

export function usePrefs(): Preferences {
  return useStore(prefsStore);
}

/** For display only: the home folder of macOS, Linux or Windows becomes "~". */
export function shortenHomePath(path: string): string {
  return path
    .replace(/^\/Users\/[^/]+/, "~")
    .replace(/^\/home\/[^/]+/, "~")
    .replace(/^[a-z]:\\users\\[^\\]+/i, "~");
}
