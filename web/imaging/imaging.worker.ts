// The imaging worker: the image tools' decoding, drawing and encoding, off the page's thread.

import { ImagingSession, type ImagingRequest } from "./imaging-session";
import { installNetworkGuard, serveWorkerRequests } from "./worker";

installNetworkGuard({ sameOriginOnly: true });

const session = new ImagingSession();

// Told only between jobs: the page ends a worker that a big picture has grown once it is idle.
const memoryBytes = (): number => (session.openCount > 0 ? 0 : session.peakBytes);

// A bitmap in a result moves to the page rather than being copied.
const transferOf = (result: unknown): Transferable[] => {
  const bitmap = (result as { bitmap?: unknown } | null)?.bitmap;
  return typeof ImageBitmap !== "undefined" && bitmap instanceof ImageBitmap ? [bitmap] : [];
};

serveWorkerRequests(
  async (payload, { progress }) => {
    const result = await session.handle(payload as ImagingRequest, { progress });
    return { result, transfer: transferOf(result) };
  },
  undefined,
  { memoryBytes },
);
