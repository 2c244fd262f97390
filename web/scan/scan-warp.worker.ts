// The warp worker: one page flattened and filtered per request; nothing kept between requests.

import { serveWorkerRequests } from "../imaging/worker";
import { loadScanKernels } from "./scan-kernels";
import { handleWarp, type WarpRequest } from "./scan-warp";

await loadScanKernels();
serveWorkerRequests(async (payload, { progress }) => {
  const result = handleWarp(payload as WarpRequest, progress);
  return { result, transfer: [result.data] };
});
