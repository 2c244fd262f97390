// The page's side of the imaging worker: one client for the tools' runs and one for the editors'
// previews, so that cancelling a run (which ends its worker) leaves a preview alone. Where the
// scope has no workers (the unit tests in Node), the same session runs in place.

import { cancelledError } from "../toolkit/errors";
import {
  ImagingSession,
  type BaseOptions,
  type FittedResult,
  type ImagingRequest,
  type OpenedPicture,
  type PieceResult,
  type PieceSpec,
  type PreviewRequest,
  type PreviewResult,
} from "./imaging-session";
import { WorkerClient, type CallOptions, type ProgressCallback, type WorkerLike } from "./worker";

export type { FittedResult, PieceResult, PieceSpec, PreviewResult };

// A 12 MP photo holds about 100 MB at once (its pixels and one surface); a worker that held more
// had a bigger picture, and is ended once idle so that its memory goes back to the system.
export const IMAGING_WORKER_RETIRE_BYTES = 128 * 2 ** 20;

export interface ImagingCaller {
  call<R>(request: ImagingRequest, options?: CallOptions): Promise<R>;
}

class InPlace implements ImagingCaller {
  readonly session = new ImagingSession();

  async call<R>(request: ImagingRequest, options: CallOptions = {}): Promise<R> {
    const { signal, onProgress } = options;
    if (signal?.aborted) throw cancelledError();
    const result = await this.session.handle(request, { progress: (value) => onProgress?.(value), ...(signal ? { signal } : {}) });
    return result as R;
  }
}

const createWorker = (): WorkerLike =>
  new Worker(new URL("./imaging.worker.ts", import.meta.url), { type: "module" }) as unknown as WorkerLike;

function makeCaller(): ImagingCaller {
  if (typeof Worker === "undefined") return new InPlace();
  return new WorkerClient(createWorker, { retireAboveBytes: IMAGING_WORKER_RETIRE_BYTES });
}

let runs: ImagingCaller | undefined;
let previews: ImagingCaller | undefined;

export function imagingClient(): ImagingCaller {
  runs ??= makeCaller();
  return runs;
}

export function imagingPreviewClient(): ImagingCaller {
  previews ??= makeCaller();
  return previews;
}

/** A picture open in the worker: its pieces are asked for one by one, then it is closed. */
export class Picture {
  private closed = false;

  constructor(
    private readonly caller: ImagingCaller,
    readonly opened: OpenedPicture,
    private readonly signal?: AbortSignal,
  ) {}

  get width(): number {
    return this.opened.width;
  }

  get height(): number {
    return this.opened.height;
  }

  async piece(spec: PieceSpec, onProgress?: ProgressCallback): Promise<PieceResult> {
    if (spec.last) this.closed = true;
    return this.caller.call<PieceResult>(
      { op: "piece", handle: this.opened.handle, piece: spec },
      { ...(this.signal ? { signal: this.signal } : {}), ...(onProgress ? { onProgress } : {}) },
    );
  }

  /** Lets the picture go; a cancelled run's worker has ended already, and with it the picture. */
  async close(): Promise<void> {
    if (this.closed) return;
    this.closed = true;
    if (this.signal?.aborted) return;
    await this.caller.call({ op: "close", handle: this.opened.handle }).catch(() => undefined);
  }
}

export interface OpenOptions {
  signal?: AbortSignal;
  base?: BaseOptions;
  caller?: ImagingCaller;
}

const callOptions = (signal: AbortSignal | undefined, transfer?: Transferable[]): CallOptions => ({
  ...(signal ? { signal } : {}),
  ...(transfer ? { transfer } : {}),
});

/** Decodes the file in the worker (after the completeness check) and keeps it there. */
export async function openPicture(file: Blob, name: string, options: OpenOptions = {}): Promise<Picture> {
  const caller = options.caller ?? imagingClient();
  const request: ImagingRequest = { op: "open", file, name, ...(options.base ? { base: options.base } : {}) };
  const opened = await caller.call<OpenedPicture>(request, callOptions(options.signal));
  return new Picture(caller, opened, options.signal);
}

/** The same for decoded RGBA pixels, whose buffer moves to the worker. */
export async function openPixels(rgba: ArrayBuffer, width: number, height: number, options: OpenOptions = {}): Promise<Picture> {
  const caller = options.caller ?? imagingClient();
  const request: ImagingRequest = { op: "open-pixels", rgba, width, height, ...(options.base ? { base: options.base } : {}) };
  const opened = await caller.call<OpenedPicture>(request, callOptions(options.signal, [rgba]));
  return new Picture(caller, opened, options.signal);
}

/** A picture's size and, above `copyAbovePixels`, a copy no longer than `maxSide` to show. */
export function previewPicture(
  file: Blob,
  name: string,
  sizes: Pick<PreviewRequest, "maxSide" | "copyAbovePixels" | "copyMime" | "copyQuality">,
  signal?: AbortSignal,
): Promise<PreviewResult> {
  return imagingPreviewClient().call<PreviewResult>({ op: "preview", file, name, ...sizes }, callOptions(signal));
}

/** The picture drawn within `maxWidth` x `maxHeight` in the worker, its pixels handed over. */
export function fittedPicture(
  file: Blob,
  name: string,
  box: { maxWidth: number; maxHeight: number },
  options: Pick<OpenOptions, "signal" | "caller"> = {},
): Promise<FittedResult> {
  const caller = options.caller ?? imagingClient();
  return caller.call<FittedResult>({ op: "fitted", file, name, ...box }, callOptions(options.signal));
}
