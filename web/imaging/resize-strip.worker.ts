// A worker of the kernels' resize: strips of one picture, one after another, each from the
// source rows handed to it, with the kernels' module that the imaging worker compiled.

import { instantiateKernels } from "./kernels";
import { StripWorker, type StripRequest } from "./resize-strips";
import { installNetworkGuard, serveWorkerRequests } from "./worker";

installNetworkGuard({ sameOriginOnly: true });

const state = new StripWorker(instantiateKernels);

serveWorkerRequests(async (payload) => {
  const { reply, transfer } = await state.handle(payload as StripRequest);
  return { result: reply, ...(transfer ? { transfer } : {}) };
});
