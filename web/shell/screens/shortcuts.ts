// The window shortcuts Modifier+K (search) and Modifier+O (open files).

import { hasPlatformModifier, IS_MAC } from "../../host/platform";
import type { Screen } from "../runtime/routes";

export const OPEN_FILES_EVENT = "vorn:open-files";
export const OPEN_FILES_DELAY_MS = 50;

export type ShortcutAction = "search" | "open-files" | undefined;

export function shortcutFor(
  event: Pick<KeyboardEvent, "key" | "metaKey" | "ctrlKey" | "altKey" | "shiftKey">,
  isMac: boolean = IS_MAC,
): ShortcutAction {
  if (!hasPlatformModifier(event, isMac)) return undefined;
  const key = event.key.toLowerCase();
  if (key === "k") return "search";
  if (key === "o") return "open-files";
  return undefined;
}

export interface OpenFilesTargets {
  screen: Screen;
  /** The tool card's file input inside the main scroll area, when there is one now. */
  toolFileInput: HTMLInputElement | null;
  navigate: (path: string) => void;
  dispatch: () => void;
  later: (run: () => void, ms: number) => void;
}

export function openFiles({ screen, toolFileInput, navigate, dispatch, later }: OpenFilesTargets): void {
  if (screen === "tool" && toolFileInput) {
    toolFileInput.click();
  } else if (screen === "home") {
    dispatch();
  } else {
    navigate("/");
    later(dispatch, OPEN_FILES_DELAY_MS);
  }
}
