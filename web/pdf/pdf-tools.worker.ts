// The PDF worker: merges, splits and trims PDFs off the page's thread.

import { installNetworkGuard, serveWorkerRequests } from "../imaging/worker";
import type { PdfToolsRequest } from "./pdf-tools-common";
import { runPdfTools, warmUp } from "./pdf-tools-ops";

installNetworkGuard({ sameOriginOnly: true });

// Ready as the worker starts, which an editor asks for before the run; a failure is the run's.
void warmUp().catch(() => undefined);

serveWorkerRequests((payload, { progress }) => runPdfTools(payload as PdfToolsRequest, progress));
