// The services that run only inside the desktop host.

import { NATIVE } from "./hostBridge";
import { interceptDownloads } from "./saving";
import { startUpdateChecks } from "./updates";

let started = false;

export function startHostServices(): void {
  if (!NATIVE || started) return;
  started = true;
  document.addEventListener("click", interceptDownloads, true);
  startUpdateChecks();
}
