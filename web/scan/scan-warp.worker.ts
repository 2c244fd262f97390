// The warp worker: one page flattened and filtered per request; nothing kept between requests.
// The kernels load inside the first request, so that no message arrives before the handler.

import { serveWorkerRequests } from "../imaging/worker";
import { loadScanKernels } from "./scan-kernels";
import { handleWarp, type WarpRequest } from "./scan-warp";

serveWorkerRequests(async (payload, { progress }) => {
  await loadScanKernels();
  const result = handleWarp(payload as WarpRequest, progress);
  return { result, transfer: [result.data] };
});
