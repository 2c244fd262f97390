// The services that run only inside the desktop host.

import { NATIVE } from "./hostBridge";
import { interceptDownloads } from "./saving";
import { autoCheckForUpdate, UPDATE_CHECK_INTERVAL_MS } from "./updates";

let started = false;

export function startHostServices(): void {
  if (!NATIVE || started) return;
  started = true;
  document.addEventListener("click", interceptDownloads, true);
  void autoCheckForUpdate();
  window.setInterval(() => void autoCheckForUpdate(), UPDATE_CHECK_INTERVAL_MS);
}
