// The one client of the PDF worker. The worker starts on the first call and stays; cancelling
// a call ends it, and the next call starts a new one.

import { WorkerClient, type WorkerLike } from "../imaging/worker";

export const pdfToolsWorker = new WorkerClient(
  () => new Worker(new URL("./pdf-tools.worker.ts", import.meta.url), { type: "module" }) as unknown as WorkerLike,
);
