// What the page starts only inside the desktop host: saving of downloads through it, update checks.

import { NATIVE } from "../host/hostBridge";
import { interceptDownloads } from "./runtime/saving";
import { startUpdateChecks } from "../host/updates";

let started = false;

export function startInsideHost(): void {
  if (!NATIVE || started) return;
  started = true;
  document.addEventListener("click", interceptDownloads, true);
  startUpdateChecks();
}
