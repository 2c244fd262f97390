// How an editor blocks the run with a sentence of its own (`blocked` in the options) and lets it go.

import { useEffect } from "react";
import type { OptionsUpdate, ToolOptions } from "./contract";

/** A sentence, or none for anything else (absent, the empty text, not a text). */
export function nonEmptyText(value: unknown): string | undefined {
  return typeof value === "string" && value !== "" ? value : undefined;
}

function reasonOrNone(value: unknown): string | null {
  return nonEmptyText(value) ?? null;
}

/** The update `useBlocked` applies: previous options unchanged when `blocked` already equals the reason. */
export function blockedUpdate(reason: string | null | undefined): (previous: ToolOptions) => ToolOptions {
  const wanted = reasonOrNone(reason);
  return (previous) => (reasonOrNone(previous.blocked) === wanted ? previous : { ...previous, blocked: wanted });
}

/** The update applied when the editor goes away: `blocked` cleared when it holds a sentence. */
export function unblockUpdate(previous: ToolOptions): ToolOptions {
  return nonEmptyText(previous.blocked) ? { ...previous, blocked: null } : previous;
}

/**
 * Called by an editor on every display: writes its reason for blocking the run into `blocked`
 * (absent and the empty text count as none), and clears a reason when the editor goes away.
 */
export function useBlocked(
  reason: string | null | undefined,
  options: ToolOptions,
  setOptions: (update: OptionsUpdate) => void,
): void {
  const wanted = reasonOrNone(reason);
  const current = reasonOrNone(options.blocked);
  useEffect(() => {
    if (current !== wanted) setOptions(blockedUpdate(wanted));
  });
  useEffect(() => () => setOptions(unblockUpdate), [setOptions]);
}
