// The start-up order, once per page load.

import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { installErrorReporting } from "./analytics";
import { AccountGate } from "./AccountGate";
import { startHostServices } from "./hostServices";
import { restoreSessionToken } from "./session";

export interface StartupSteps {
  startHostServices: () => void;
  installErrorReporting: () => void;
  restoreSessionToken: () => Promise<void>;
  render: () => void;
}

/** Host services, then error reporting, then the session restore; the first render only once it settled. */
export async function runStartup(steps: StartupSteps): Promise<void> {
  try {
    steps.startHostServices();
  } catch (failure) {
    console.error("[startup] host services", failure);
  }
  try {
    steps.installErrorReporting();
  } catch (failure) {
    console.error("[startup] error reporting", failure);
  }
  try {
    await steps.restoreSessionToken();
  } catch {
    // a failed restore does not stop the start
  }
  steps.render();
}

// The marks let the start-up benchmark tell module evaluation, the restore and the first
// render apart.
export function startInterface(root: HTMLElement | null): Promise<void> {
  performance.mark("vorn:modules-evaluated");
  return runStartup({
    startHostServices,
    installErrorReporting,
    restoreSessionToken,
    render: () => {
      performance.mark("vorn:restored");
      // Rendered at once rather than in a scheduled task: nothing else waits, and the task's
      // turn would only delay the first frame.
      if (root) {
        const app = createRoot(root);
        flushSync(() => app.render(<AccountGate />));
      }
    },
  });
}
