// HTTP through the host: the page reaches no network itself; the host's HTTP service carries
// every request and streams the body back in chunks.
import { invoke, invokeBytes } from "./hostBridge";
import { multipartBody } from "./multipart";

export interface HostFetchInit extends RequestInit {
  /** Time-out for establishing the connection, in milliseconds. */
  connectTimeout?: number;
  maxRedirections?: number;
  /**
   * The most answer bytes the caller takes: an answer announced larger fails before any of its
   * body is read, and a body that grows past it fails there; both with `AnswerTooLargeError`,
   * and the host drops the rest. An answer in a content coding the request's Accept-Encoding
   * did not name fails unread with `UnrequestedEncodingError`.
   */
  maxResponseBytes?: number;
  /** Never honoured by the host; kept out of the request. */
  proxy?: unknown;
  /** Never honoured by the host; kept out of the request. */
  danger?: unknown;
}

/** The host calls that hostFetch makes; tests pass their own. */
export interface HttpBridge {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  invokeBytes(command: string, body: Uint8Array, headers: Record<string, string>): Promise<unknown>;
}

const defaultBridge: HttpBridge = { invoke, invokeBytes };

export const REQUEST_CANCELLED = "Request cancelled";
const NO_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

interface SendAnswer {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

function cancelled(): Error {
  return new Error(REQUEST_CANCELLED);
}

/** The host took the request but could not carry it: no connection, a dropped one, no answer. */
export class HostNetworkError extends Error {
  constructor(cause: unknown) {
    super(typeof cause === "string" ? cause : cause instanceof Error ? cause.message : String(cause));
    this.name = "HostNetworkError";
  }
}

/** The answer (of that status) was larger than the caller's `maxResponseBytes`. */
export class AnswerTooLargeError extends Error {
  constructor(
    readonly limit: number,
    readonly status: number,
  ) {
    super(`the answer is larger than ${limit} bytes`);
    this.name = "AnswerTooLargeError";
  }
}

/**
 * The answer came in a content coding (gzip, br …) that the request never offered to take: the
 * host hands bodies over as they came, so its bytes are not the answer and are left unread.
 */
export class UnrequestedEncodingError extends Error {
  constructor(
    readonly encoding: string,
    readonly status: number,
  ) {
    super(`the answer came in the ${encoding} encoding, which was not asked for`);
    this.name = "UnrequestedEncodingError";
  }
}

const codingsOf = (text: string): string[] =>
  text
    .split(",")
    .map((part) => (part.split(";")[0] ?? "").trim().toLowerCase())
    .filter((coding) => coding !== "" && coding !== "identity");

/**
 * The answer's codings that the request's Accept-Encoding did not name, or null when none. Every
 * Content-Encoding line counts: an answer may spread its codings over several.
 */
function unrequestedEncoding(answer: [string, string][], request: Headers): string | null {
  const codings = answer.filter(([name]) => name.toLowerCase() === "content-encoding").flatMap(([, value]) => codingsOf(value));
  const accepted = new Set(codingsOf(request.get("accept-encoding") ?? ""));
  return codings.some((coding) => !accepted.has(coding)) ? codings.join(", ") : null;
}

function announcedLength(headers: [string, string][]): number | null {
  const header = headers.find(([name]) => name.toLowerCase() === "content-length");
  const length = header ? Number(header[1].trim()) : NaN;
  return Number.isFinite(length) ? length : null;
}

// The platform refuses some statuses in a constructed response; the real one is put back on.
function makeResponse(body: ReadableStream<Uint8Array> | null, head: SendAnswer): Response {
  const constructible = head.status >= 200 && head.status <= 599;
  const response = new Response(body, {
    status: constructible ? head.status : 200,
    statusText: head.statusText,
    headers: head.headers,
  });
  const fix = (r: Response): Response => {
    Object.defineProperty(r, "url", { value: head.url });
    if (!constructible) {
      Object.defineProperty(r, "status", { value: head.status });
      Object.defineProperty(r, "ok", { value: false });
    }
    const clone = r.clone.bind(r);
    Object.defineProperty(r, "clone", { value: () => fix(clone()) });
    return r;
  };
  return fix(response);
}

export async function hostFetch(input: string, init: HostFetchInit = {}, bridge: HttpBridge = defaultBridge): Promise<Response> {
  const signal = init.signal ?? undefined;
  if (signal?.aborted) throw cancelled();

  const { maxRedirections, connectTimeout, maxResponseBytes, proxy: _proxy, danger: _danger, ...requestInit } = init;
  const limit = maxResponseBytes ?? Infinity;
  const headers = new Headers(requestInit.headers ?? {});
  let bytes: Uint8Array;
  let request: Request;
  if (requestInit.body instanceof FormData) {
    const form = await multipartBody(requestInit.body);
    bytes = form.bytes;
    if (!headers.has("content-type")) headers.set("content-type", form.contentType);
    request = new Request(input, { ...requestInit, body: null, headers, signal: undefined });
  } else {
    request = new Request(input, { ...requestInit, headers, signal: undefined });
    bytes = new Uint8Array(await request.arrayBuffer());
  }
  // Headers the request object added itself (a text body's type, a form's boundary).
  request.headers.forEach((value, name) => {
    if (!headers.has(name)) headers.set(name, value);
  });
  if (signal?.aborted) throw cancelled();

  const clientConfig: Record<string, unknown> = {
    method: request.method,
    url: request.url,
    headers: [...headers.entries()],
  };
  if (maxRedirections !== undefined) clientConfig.maxRedirections = maxRedirections;
  if (connectTimeout !== undefined) clientConfig.connectTimeout = connectTimeout;

  const requestId = (await (bytes.length > 0
    ? bridge.invokeBytes("plugin:http|fetch", bytes, { "client-config": encodeURIComponent(JSON.stringify(clientConfig)) })
    : bridge.invoke("plugin:http|fetch", { clientConfig: { ...clientConfig, data: null } }))) as number;

  const cancelRequest = () => {
    bridge.invoke("plugin:http|fetch_cancel", { rid: requestId }).catch(() => {});
  };
  if (signal?.aborted) {
    cancelRequest();
    throw cancelled();
  }
  signal?.addEventListener("abort", cancelRequest, { once: true });

  let head: SendAnswer;
  try {
    head = (await bridge.invoke("plugin:http|fetch_send", { rid: requestId })) as SendAnswer;
  } catch (error) {
    if (signal?.aborted) throw cancelled();
    throw new HostNetworkError(error);
  } finally {
    if (signal?.aborted) signal.removeEventListener("abort", cancelRequest);
  }
  if (signal?.aborted) throw cancelled();

  if (NO_BODY_STATUSES.has(head.status)) return makeResponse(null, head);

  const bodyId = head.rid;
  let bodyCancelled = false;
  const cancelBody = () => {
    if (bodyCancelled) return;
    bodyCancelled = true;
    bridge.invoke("plugin:http|fetch_cancel_body", { rid: bodyId }).catch(() => {});
  };
  let controller: ReadableStreamDefaultController<Uint8Array> | undefined;
  const onAbort = () => {
    cancelBody();
    try {
      controller?.error(cancelled());
    } catch {
      // the stream has already ended
    }
  };
  if ((announcedLength(head.headers) ?? 0) > limit) {
    cancelBody();
    throw new AnswerTooLargeError(limit, head.status);
  }
  const encoding = unrequestedEncoding(head.headers, headers);
  if (encoding !== null) {
    cancelBody();
    throw new UnrequestedEncodingError(encoding, head.status);
  }
  signal?.addEventListener("abort", onAbort, { once: true });
  const done = () => signal?.removeEventListener("abort", onAbort);
  let received = 0;

  const body = new ReadableStream<Uint8Array>({
    start(c) {
      controller = c;
    },
    async pull(c) {
      let frame: Uint8Array;
      try {
        frame = (await bridge.invoke("plugin:http|fetch_read_body", { rid: bodyId })) as Uint8Array;
      } catch (error) {
        done();
        cancelBody();
        c.error(signal?.aborted ? cancelled() : new HostNetworkError(error));
        return;
      }
      if (signal?.aborted) return;
      const flag = frame[frame.length - 1];
      if (flag === 1 || frame.length === 0) {
        done();
        c.close();
        return;
      }
      received += frame.length - 1;
      if (received > limit) {
        done();
        cancelBody();
        c.error(new AnswerTooLargeError(limit, head.status));
        return;
      }
      c.enqueue(frame.subarray(0, frame.length - 1));
    },
    cancel() {
      done();
      cancelBody();
    },
  });
  return makeResponse(body, head);
}
