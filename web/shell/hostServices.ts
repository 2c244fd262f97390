// The services that run only inside the desktop host.

import { NATIVE } from "../host/hostBridge";
import { interceptDownloads } from "./runtime/saving";
import { startUpdateChecks } from "../host/updates";

let started = false;

export function startHostServices(): void {
  if (!NATIVE || started) return;
  started = true;
  document.addEventListener("click", interceptDownloads, true);
  startUpdateChecks();
}
