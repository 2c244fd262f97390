// The start-up order, once per page load.

import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { installErrorReporting } from "../host/analytics";
import { AccountGate } from "./AccountGate";
import { startInsideHost } from "./insideHost";
import { restoreSessionToken } from "../host/session";

export interface StartupSteps {
  startInsideHost: () => void;
  installErrorReporting: () => void;
  restoreSessionToken: () => Promise<void>;
  /** Settles once the interface face the host serves is loaded, or no later than a bound. */
  interfaceFace?: () => Promise<void>;
  render: () => void;
}

/** Host services, then error reporting, then the session restore; the first render once it and the interface face settled. */
export async function runStartup(steps: StartupSteps): Promise<void> {
  try {
    steps.startInsideHost();
  } catch (failure) {
    console.error("[startup] host services", failure);
  }
  try {
    steps.installErrorReporting();
  } catch (failure) {
    console.error("[startup] error reporting", failure);
  }
  const face = steps.interfaceFace?.().catch(() => undefined);
  try {
    await steps.restoreSessionToken();
  } catch {
    // a failed restore does not stop the start
  }
  await face;
  steps.render();
}

// Text drawn while the served face still loads is laid out in a stand-in the web view looks up
// for every weight and size, and laid out again when the face arrives; the face is on this
// machine's disk, so the first render waits for it, though never past the bound.
const FACE_WAIT_MS = 250;

export function interfaceFaceLoaded(fonts: FontFaceSet | undefined = globalThis.document?.fonts): Promise<void> {
  if (!fonts || fonts.status === "loaded") return Promise.resolve();
  return new Promise<void>((resolve) => {
    const timer = setTimeout(resolve, FACE_WAIT_MS);
    void fonts.ready.then(() => {
      clearTimeout(timer);
      resolve();
    });
  });
}

// The marks let the start-up benchmark tell module evaluation, the restore and the first
// render apart.
export function startInterface(root: HTMLElement | null): Promise<void> {
  performance.mark("vorn:modules-evaluated");
  return runStartup({
    startInsideHost,
    installErrorReporting,
    restoreSessionToken,
    interfaceFace: interfaceFaceLoaded,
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
