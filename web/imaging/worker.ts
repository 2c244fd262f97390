// The one request protocol of the background workers, and the network guard they install.
// Nothing else in the interface calls postMessage on a worker.

import {
  cancelledError,
  ENGINE_ERROR_CODES,
  EngineError,
  type EngineErrorCode,
  toEngineError,
} from "../toolkit/errors";
import { startAwakeTimer, type AwakeClock } from "../toolkit/awake-timer";

export interface WorkerRequest<P = unknown> {
  id: number;
  payload: P;
}

/**
 * `activity` names a stage that reports no progress of its own while it runs; `memory` is the
 * worker's memory size in bytes once a request is done, sent by workers that can tell.
 */
export type WorkerReply =
  | { type: "progress"; id: number; value: number; activity?: string }
  | { type: "result"; id: number; result: unknown; memory?: number }
  | { type: "error"; id: number; code?: string; message?: string; memory?: number };

export type ProgressCallback = (value: number, activity?: string) => void;

/** What a WorkerClient needs of a worker; a real Worker fits, and so do the tests' fakes. */
export interface WorkerLike {
  postMessage(message: unknown, transfer: Transferable[]): void;
  terminate(): void;
  onmessage: ((event: MessageEvent) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
}

export interface CallOptions {
  signal?: AbortSignal;
  transfer?: Transferable[];
  onProgress?: ProgressCallback;
}

export interface WorkerClientOptions {
  /**
   * A worker whose memory grew past this many bytes is ended once it has no request left: its
   * WebAssembly memory never shrinks, and the next request starts a fresh one.
   */
  retireAboveBytes?: number;
  /** The clock of the ready time-out; the page's own when not given. */
  clock?: AwakeClock;
}

interface PendingCall {
  resolve: (result: unknown) => void;
  reject: (error: EngineError) => void;
  onProgress?: ProgressCallback;
}

// A module worker whose start fails inside top-level await reports no error event in this web
// view; a worker that has not said it is ready by then counts as broken.
export const WORKER_READY_TIMEOUT_MS = 15_000;

export const WORKER_START_FAILED =
  "Your browser couldn't start this tool. Try a recent version of Chrome, Safari, Firefox or Edge, or use the Vorn app.";

function isEngineErrorCode(code: unknown): code is EngineErrorCode {
  return typeof code === "string" && (ENGINE_ERROR_CODES as readonly string[]).includes(code);
}

export class WorkerClient {
  worker: WorkerLike | null = null;
  nextId = 1;
  readonly pending = new Map<number, PendingCall>();
  /** The memory size the worker told with its latest final reply, in bytes. */
  lastMemoryBytes: number | undefined;
  private stopReadyClock: (() => void) | undefined;
  private retiring = false;

  constructor(
    readonly create: () => WorkerLike,
    readonly options: WorkerClientOptions = {},
  ) {}

  ensure(): WorkerLike {
    if (this.worker) return this.worker;
    const worker = this.create();
    const broken = (message: string): void => {
      if (this.worker !== worker) return;
      console.error("[engine] worker", message);
      this.failAll(new EngineError("unsupported_browser", WORKER_START_FAILED));
    };
    worker.onmessage = (event) => {
      if (this.worker !== worker) return;
      if ((event.data as { type?: unknown })?.type === "ready") {
        this.stopReadyClock?.();
        return;
      }
      this.receive(event.data as WorkerReply);
    };
    worker.onerror = (event) => {
      event.preventDefault?.();
      broken(event.message);
    };
    this.worker = worker;
    this.retiring = false;
    // Counts only the time the page's thread could run: a page busy for a while could not have
    // heard the worker, whose start may even have waited for the page.
    this.stopReadyClock = startAwakeTimer(WORKER_READY_TIMEOUT_MS, () => broken("no ready message"), this.options.clock);
    return worker;
  }

  call<R = unknown>(payload: unknown, options: CallOptions = {}): Promise<R> {
    const { signal, transfer, onProgress } = options;
    if (signal?.aborted) return Promise.reject(cancelledError());
    let worker: WorkerLike;
    try {
      worker = this.ensure();
    } catch (failure) {
      console.error("[engine] worker", failure);
      return Promise.reject(new EngineError("unsupported_browser", WORKER_START_FAILED));
    }
    const id = this.nextId++;
    return new Promise<R>((resolve, reject) => {
      const onAbort = (): void => this.failAll(cancelledError());
      signal?.addEventListener("abort", onAbort, { once: true });
      const settle = <A>(finish: (arg: A) => void) => (arg: A) => {
        signal?.removeEventListener("abort", onAbort);
        finish(arg);
      };
      const call: PendingCall = { resolve: settle(resolve as (r: unknown) => void), reject: settle(reject) };
      if (onProgress) call.onProgress = onProgress;
      this.pending.set(id, call);
      const request: WorkerRequest = { id, payload };
      try {
        worker.postMessage(request, transfer ?? []);
      } catch (failure) {
        this.pending.delete(id);
        call.reject(toEngineError(failure));
      }
    });
  }

  failAll(error: EngineError): void {
    this.stopReadyClock?.();
    const calls = [...this.pending.values()];
    this.pending.clear();
    const worker = this.worker;
    this.worker = null;
    worker?.terminate();
    for (const call of calls) call.reject(error);
  }

  terminate(): void {
    this.failAll(cancelledError());
  }

  /** Ends an idle worker without failing anything; the next call starts a new one. */
  private retire(): void {
    this.stopReadyClock?.();
    const worker = this.worker;
    this.worker = null;
    this.retiring = false;
    worker?.terminate();
  }

  private receive(reply: WorkerReply): void {
    const call = this.pending.get(reply.id);
    if (!call) return;
    if (reply.type === "progress") {
      call.onProgress?.(reply.value, reply.activity);
      return;
    }
    this.pending.delete(reply.id);
    if (reply.memory !== undefined) this.lastMemoryBytes = reply.memory;
    const limit = this.options.retireAboveBytes;
    if (limit !== undefined && (reply.memory ?? 0) > limit) this.retiring = true;
    if (this.retiring && this.pending.size === 0) this.retire();
    if (reply.type === "result") {
      call.resolve(reply.result);
    } else if (isEngineErrorCode(reply.code)) {
      call.reject(new EngineError(reply.code, reply.message ?? ""));
    } else {
      call.reject(toEngineError(new Error(reply.message ?? "")));
    }
  }
}

// ---- worker side ------------------------------------------------------------------------------

export interface HandlerContext {
  progress: ProgressCallback;
}

export interface HandlerResult {
  result: unknown;
  transfer?: Transferable[];
}

interface WorkerScope {
  onmessage: ((event: MessageEvent) => void) | null;
  postMessage(message: unknown, transfer?: Transferable[]): void;
}

export interface ServeOptions {
  /** The worker's memory size in bytes, told to the page with every final reply. */
  memoryBytes?: () => number;
}

/** Called once by each worker module after its set-up. Requests are not queued. */
export function serveWorkerRequests(
  handler: (payload: unknown, context: HandlerContext) => Promise<HandlerResult>,
  scope: WorkerScope = globalThis as unknown as WorkerScope,
  options: ServeOptions = {},
): void {
  const gauge = (): { memory?: number } => (options.memoryBytes ? { memory: options.memoryBytes() } : {});
  scope.onmessage = (event) => {
    const { id, payload } = event.data as WorkerRequest;
    const progress: ProgressCallback = (value, activity) =>
      scope.postMessage(activity === undefined ? { id, type: "progress", value } : { id, type: "progress", value, activity });
    handler(payload, { progress }).then(
      ({ result, transfer }) => scope.postMessage({ id, type: "result", result, ...gauge() }, transfer ?? []),
      (failure: unknown) => {
        const error = toEngineError(failure);
        scope.postMessage({ id, type: "error", code: error.code, message: error.userMessage, ...gauge() });
      },
    );
  };
  scope.postMessage({ type: "ready" });
}

// ---- network guard ----------------------------------------------------------------------------

/** The usage-telemetry host that the face-detection library contacts on its own. */
export const GUARD_BLOCKED_HOSTS: ReadonlySet<string> = new Set(["play.google.com"]);
export const GUARD_MESSAGE = "Blocked by Vorn network guard";

interface GuardFlags {
  sameOriginOnly: boolean;
}

interface GuardScope {
  __vornNetworkGuard?: GuardFlags;
  location?: { href: string };
  fetch?: typeof fetch;
  XMLHttpRequest?: { prototype: { open(method: string, url: string | URL, ...rest: unknown[]): unknown } };
  navigator?: { sendBeacon?: (url: string | URL, data?: unknown) => boolean };
}

function requestAddress(input: unknown): string | undefined {
  if (typeof input === "string") return input;
  if (input instanceof URL) return input.href;
  if (typeof input === "object" && input !== null && typeof (input as { url?: unknown }).url === "string") {
    return (input as { url: string }).url;
  }
  return undefined;
}

export function installNetworkGuard(
  options: { sameOriginOnly?: boolean } = {},
  scope: GuardScope = globalThis as unknown as GuardScope,
): void {
  const wanted = options.sameOriginOnly ?? false;
  if (scope.__vornNetworkGuard) {
    scope.__vornNetworkGuard.sameOriginOnly ||= wanted;
    return;
  }
  const flags: GuardFlags = { sameOriginOnly: wanted };
  scope.__vornNetworkGuard = flags;
  const base = scope.location?.href;
  // Compared by scheme and host: URL.origin is "null" for the program's own scheme in some engines.
  const originOf = (url: URL): string => `${url.protocol}//${url.host}`;
  const origin = base ? originOf(new URL(base)) : undefined;

  const refused = (address: string | undefined): boolean => {
    if (address === undefined) return false;
    let url: URL;
    try {
      url = new URL(address, base);
    } catch {
      return false;
    }
    if (url.protocol === "blob:" || url.protocol === "data:") return false;
    if (GUARD_BLOCKED_HOSTS.has(url.hostname)) return true;
    return flags.sameOriginOnly && originOf(url) !== origin;
  };

  const originalFetch = scope.fetch;
  if (originalFetch) {
    scope.fetch = function guardedFetch(input: RequestInfo | URL, init?: RequestInit) {
      if (refused(requestAddress(input))) return Promise.reject(new TypeError(GUARD_MESSAGE));
      return originalFetch.call(scope, input, init);
    } as typeof fetch;
  }
  const xhr = scope.XMLHttpRequest?.prototype;
  if (xhr?.open) {
    const originalOpen = xhr.open;
    xhr.open = function guardedOpen(this: unknown, method: string, url: string | URL, ...rest: unknown[]) {
      if (refused(requestAddress(url))) throw new TypeError(GUARD_MESSAGE);
      return originalOpen.call(this, method, url, ...rest);
    };
  }
  const navigatorObject = scope.navigator;
  if (navigatorObject?.sendBeacon) {
    const originalBeacon = navigatorObject.sendBeacon;
    navigatorObject.sendBeacon = function guardedBeacon(url: string | URL, data?: unknown) {
      if (refused(requestAddress(url))) return false;
      return originalBeacon.call(navigatorObject, url, data);
    };
  }
}
