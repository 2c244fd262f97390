// The file inputs' part that the drop zone and "+ Add more" share: the files picked, and Enter
// on a focused input.

import type { KeyboardEvent } from "react";

export function pickedFiles(input: HTMLInputElement): File[] {
  const files = Array.from(input.files ?? []);
  input.value = "";
  return files;
}

/** Enter opens the picker of a focused file input (once per press, not on key repeat). */
export function openPickerOnEnter(event: KeyboardEvent<HTMLInputElement>): void {
  if (event.key !== "Enter" || event.repeat) return;
  event.preventDefault();
  event.currentTarget.click();
}
