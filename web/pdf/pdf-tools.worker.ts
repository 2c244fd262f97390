// The PDF worker: merges, splits and trims PDFs off the page's thread.

import { installNetworkGuard, serveWorkerRequests } from "../imaging/worker";
import type { PdfToolsRequest } from "./pdf-tools-common";
import { runPdfTools } from "./pdf-tools-ops";

installNetworkGuard({ sameOriginOnly: true });

serveWorkerRequests((payload, { progress }) => runPdfTools(payload as PdfToolsRequest, progress));
