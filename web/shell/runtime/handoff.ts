// Files handed from Home to a tool page: at most one pending hand-off, in memory only.

export const HANDOFF_MAX_AGE_MS = 60_000;
export const HANDOFF_EVENT = "vorn:handoff";

interface Handoff {
  key: string;
  files: File[];
  at: number;
}

let pending: Handoff | null = null;

/** Replaces the pending hand-off and tells the tool pages; an empty list only clears it. */
export function handOffFiles(slug: string, files: readonly File[], now: number = Date.now()): void {
  if (files.length === 0) {
    pending = null;
    return;
  }
  pending = { key: slug, files: [...files], at: now };
  if (typeof window !== "undefined") window.dispatchEvent(new CustomEvent(HANDOFF_EVENT, { detail: slug }));
}

/** The files handed over for this slug, once; a hand-off for another tool stays pending. */
export function takeHandedOffFiles(slug: string, now: number = Date.now()): File[] {
  if (pending === null || pending.key !== slug) return [];
  const taken = pending;
  pending = null;
  return now - taken.at < HANDOFF_MAX_AGE_MS ? taken.files : [];
}
