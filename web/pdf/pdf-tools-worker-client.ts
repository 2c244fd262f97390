// The one client of the PDF worker. The worker starts on the first call and stays; cancelling
// a call ends it, and the next call starts a new one.

import { WorkerClient, type WorkerLike } from "../imaging/worker";

export const pdfToolsWorker = new WorkerClient(
  () => new Worker(new URL("./pdf-tools.worker.ts", import.meta.url), { type: "module" }) as unknown as WorkerLike,
);

/**
 * Starts the worker ahead of a run (it loads its PDF library as it starts), so that the run does
 * not wait for either. A worker that cannot start fails the run as it would have.
 */
export function warmPdfToolsWorker(): void {
  try {
    pdfToolsWorker.ensure();
  } catch {
    // The run starts it again and says why it cannot.
  }
}
