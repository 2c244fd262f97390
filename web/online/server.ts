// The only road to the conversion service: checks before sending, one token and one upload per
// file, a single retry on a transient failure, every failure an EngineError naming the file.

import type { ConversionFacts, ConverterRoute } from "./conversion-routes";
import { EngineError, ERROR_MESSAGES, type EngineErrorCode } from "../toolkit/errors";
import { AnswerTooLargeError, hostFetch, HostNetworkError, type HostFetchInit, UnrequestedEncodingError } from "../host/hostFetch";
import { FormReadError } from "../host/multipart";
import type { RunContext, RunStage, ToolEngine, ToolOutput } from "../toolkit/contract";
import { SERVICES } from "../host/serviceSettings";
import { requestConversionToken } from "../host/session";

export const SERVER_MAX_BYTES = 31_457_280;
export const SERVER_MAX_PAGES = 50;
export const OCR_MAX_SCANNED_PAGES = 30;
export const CONVERTER_TIMEOUT_MS = 240_000;
export const CONVERTER_CONNECT_TIMEOUT_MS = 20_000;
export const RETRY_DELAY_MS = 1500;
export const RETRY_STATUSES: ReadonlySet<number> = new Set([502, 503, 504]);
/** The largest converted file taken from the service: many times the largest file sent. */
export const CONVERTER_MAX_ANSWER_BYTES = 268_435_456;
export const CONVERTER_BASE_URL: string = SERVICES.converterUrl;
export const CONVERTER_ORIGIN: string = SERVICES.converterOrigin;

export const CONVERTED_MIME: Readonly<Record<string, string>> = {
  pdf: "application/pdf",
  docx: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
  pptx: "application/vnd.openxmlformats-officedocument.presentationml.presentation",
  xlsx: "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
};

export type ConverterJob = "convert" | "ocr-image" | "ocr-pdf";

export interface ConverterRequest {
  slug: string;
  path: string;
  form: FormData;
  fileName: string;
  signal: AbortSignal;
  onUpload?: (fraction: number) => void;
  onStage?: (stage: RunStage) => void;
  job?: ConverterJob;
  /** The most answer bytes the caller takes; `CONVERTER_MAX_ANSWER_BYTES` when not given. */
  maxAnswerBytes?: number;
}

export interface ConverterAnswer {
  status: number;
  blob: Blob;
  disposition: string | null;
}

const TOO_SLOW = "The converter took too long to answer. Please try again in a minute.";
const CONNECTION_DROPPED = "You're offline, or the connection dropped. Online tools need the internet.";

function fail(code: EngineErrorCode, message: string = ERROR_MESSAGES[code]): EngineError {
  return new EngineError(code, message);
}

// ---- names -----------------------------------------------------------------------------------

/** The text from the last dot, lower-cased; a dot in first place starts no extension. */
export function nameExtension(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot).toLowerCase() : "";
}

function withoutExtension(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}

function quoted(name: string): string {
  return `"${name}"`;
}

function upperExtension(name: string): string {
  const ext = nameExtension(name);
  return ext ? ext.slice(1).toUpperCase() : "Office";
}

const DIRECTION_MARKS = /[\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;
const UNSAFE_CHARS = /[\u0000-\u001f\u007f/\\]/g;

/** A safe file name from a Content-Disposition header, the RFC 5987 form first; null when none. */
export function filenameFromDisposition(header: string | null | undefined): string | null {
  if (!header) return null;
  let name: string | null = null;
  const extended = /filename\*\s*=\s*([^']*)'[^']*'([^;]*)/i.exec(header);
  if (extended && (extended[1] === "" || extended[1] === "UTF-8" || extended[1] === "utf-8")) {
    let value = (extended[2] ?? "").trim();
    if (value.startsWith('"')) value = value.slice(1);
    if (value.endsWith('"')) value = value.slice(0, -1);
    try {
      name = decodeURIComponent(value);
    } catch {
      name = null;
    }
  }
  if (!name) {
    const plain = /(?:^|;)\s*filename\s*=\s*(?:"([^"]*)"|([^;]*))/i.exec(header);
    if (plain) name = (plain[1] ?? plain[2] ?? "").trim();
  }
  if (!name) return null;
  const safe = name.replace(UNSAFE_CHARS, "_").replace(DIRECTION_MARKS, "").replace(/^\.+/, "").trim();
  return safe === "" ? null : safe.slice(0, 180);
}

// ---- routes and failures -----------------------------------------------------------------------

/** The route that takes this file, or null when the conversion takes no file of its type. */
export function converterRouteFor(conversion: ConversionFacts, fileName: string): ConverterRoute | null {
  const ext = nameExtension(fileName);
  return conversion.routes.find((route) => route.exts.includes(ext)) ?? null;
}

const MAX_TIMED_OUT_BODY = 4096;

export function isTimedOutAnswer(status: number, body: Uint8Array): boolean {
  if (status === 524) return true;
  if (status !== 504 || body.length < 1 || body.length > MAX_TIMED_OUT_BODY) return false;
  try {
    const parsed: unknown = JSON.parse(new TextDecoder().decode(body));
    if (typeof parsed !== "object" || parsed === null) return false;
    const record = parsed as Record<string, unknown>;
    return [record.error, record.detail].some((text) => typeof text === "string" && /took too long|timed out/i.test(text));
  } catch {
    return false;
  }
}

export function tooLargeMessage(fileName: string): string {
  return `${quoted(fileName)} is over 30 MB, the limit for the web version. The Vorn app handles bigger files.`;
}

export function converterError(status: number, fileName: string, body: Uint8Array, job: ConverterJob = "convert"): EngineError {
  const name = quoted(fileName);
  if (status === 413) return fail("too_large", tooLargeMessage(fileName));
  if (status === 400 || status === 415 || status === 422) {
    if (job === "ocr-image") return fail("invalid_file", `We couldn't read ${name}. It may be damaged, or not really an image.`);
    if (job === "ocr-pdf") {
      return fail(
        "invalid_file",
        `We couldn't read the scanned pages of ${name}. It may be damaged, or have more than ${OCR_MAX_SCANNED_PAGES} scanned pages.`,
      );
    }
    return fail("invalid_file", `We couldn't convert ${name}. It may be damaged, password protected, or over ${SERVER_MAX_PAGES} pages.`);
  }
  if (status === 429) return fail("rate_limited");
  if (isTimedOutAnswer(status, body)) {
    if (job === "ocr-image") return fail("busy", `${name} took too long to read on the web. Please try again in a minute, or use the Vorn app.`);
    if (fileName.toLowerCase().endsWith(".pdf")) {
      return fail(
        "busy",
        `${name} took too long to convert on the web. Large scanned PDFs are the usual cause: split it into smaller parts with Split PDF and convert those.`,
      );
    }
    return fail(
      "busy",
      `${name} took too long to convert on the web. Very long or complex files, or files that are damaged or not really ${upperExtension(fileName)} files, are the usual cause.`,
    );
  }
  if (status === 403) return fail("verification");
  if (status === 0) return fail("network");
  if (status === 408 || RETRY_STATUSES.has(status)) return fail("busy");
  return fail("server");
}

/** Whether the first attempt's outcome earns the single retry. */
export function shouldRetry(outcome: { failure: EngineError } | { status: number; body: Uint8Array }): boolean {
  if ("failure" in outcome) return outcome.failure.code === "network";
  return RETRY_STATUSES.has(outcome.status) && !isTimedOutAnswer(outcome.status, outcome.body);
}

// ---- one attempt and one call -----------------------------------------------------------------

export type ConverterFetch = (url: string, init: HostFetchInit) => Promise<Response>;

export interface ConverterTransport {
  fetch: ConverterFetch;
  delay: (ms: number, signal: AbortSignal) => Promise<void>;
  token: (slug: string, signal: AbortSignal) => Promise<string>;
  timeoutMs: number;
}

function pause(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal.aborted) return reject(fail("cancelled"));
    const onAbort = () => {
      clearTimeout(timer);
      reject(fail("cancelled"));
    };
    const timer = setTimeout(() => {
      signal.removeEventListener("abort", onAbort);
      resolve();
    }, ms);
    signal.addEventListener("abort", onAbort, { once: true });
  });
}

export function tokenForFile(slug: string, signal: AbortSignal): Promise<string> {
  return requestConversionToken({ signal, tool: slug });
}

const defaultTransport: ConverterTransport = {
  fetch: (url, init) => hostFetch(url, init),
  delay: pause,
  token: tokenForFile,
  timeoutMs: CONVERTER_TIMEOUT_MS,
};

interface RawAnswer extends ConverterAnswer {
  size: number;
  /** The body when it is small enough to be an error's detail (empty otherwise). */
  detail: Uint8Array;
}

// The answer is held once, as the blob; its pieces go as soon as the blob is made.
async function readAnswer(response: Response): Promise<{ blob: Blob; size: number; detail: Uint8Array }> {
  const pieces: Uint8Array[] = [];
  let size = 0;
  const reader = response.body?.getReader();
  for (let piece = await reader?.read(); piece && !piece.done; piece = await reader!.read()) {
    pieces.push(piece.value);
    size += piece.value.length;
  }
  const blob = new Blob(pieces as BlobPart[], { type: response.headers.get("Content-Type") ?? "" });
  const detail = size <= MAX_TIMED_OUT_BODY ? new Uint8Array(await blob.arrayBuffer()) : new Uint8Array();
  return { blob, size, detail };
}

export async function postToConverter(
  url: string,
  form: FormData,
  token: string,
  signal: AbortSignal,
  onUpload: (fraction: number) => void,
  onAnswer: () => void,
  transport: ConverterTransport = defaultTransport,
  maxAnswerBytes: number = CONVERTER_MAX_ANSWER_BYTES,
): Promise<RawAnswer> {
  if (signal.aborted) throw fail("cancelled");
  const own = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    own.abort();
  }, transport.timeoutMs);
  const onCallerAbort = () => own.abort();
  signal.addEventListener("abort", onCallerAbort, { once: true });
  try {
    onUpload(0);
    // The page cannot set Origin itself; it travels in the host's own header list.
    const response = await transport.fetch(url, {
      method: "POST",
      headers: { "X-Vorn-Token": token, Origin: CONVERTER_ORIGIN },
      body: form,
      signal: own.signal,
      connectTimeout: CONVERTER_CONNECT_TIMEOUT_MS,
      maxResponseBytes: maxAnswerBytes,
    });
    onUpload(1);
    onAnswer();
    // The answer's body comes over the same connection: a failure to read it is the connection's.
    const answer = await readAnswer(response).catch((failure: unknown) => {
      throw failure instanceof HostNetworkError || failure instanceof AnswerTooLargeError
        ? failure
        : new HostNetworkError(failure);
    });
    return { status: response.status, ...answer, disposition: response.headers.get("Content-Disposition") };
  } catch (failure) {
    if (signal.aborted) throw fail("cancelled");
    if (timedOut) throw fail("busy", TOO_SLOW);
    if (failure instanceof HostNetworkError) throw fail("network", CONNECTION_DROPPED);
    // More than any real answer, or bytes that are not the answer as they stand: the service is
    // at fault, not the file or the connection.
    if (failure instanceof AnswerTooLargeError || failure instanceof UnrequestedEncodingError) throw fail("server");
    if (failure instanceof FormReadError) {
      throw fail("invalid_file", `We couldn't read ${quoted(failure.fileName)}. Check that it opens on your device and try again.`);
    }
    // Not the connection: saying "offline" would send the user looking in the wrong place.
    console.error("[converter]", failure);
    throw fail("server");
  } finally {
    clearTimeout(timer);
    signal.removeEventListener("abort", onCallerAbort);
  }
}

export async function sendToConverter(request: ConverterRequest, transport: ConverterTransport = defaultTransport): Promise<ConverterAnswer> {
  if (typeof FormData === "undefined") throw fail("unsupported_browser");
  const { signal } = request;
  const stage = (value: RunStage) => request.onStage?.(value);
  const upload = (fraction: number) => request.onUpload?.(fraction);
  const onAnswer = () => {
    upload(1);
    stage("process");
  };
  const url = CONVERTER_BASE_URL + request.path;

  stage("process");
  const token = await transport.token(request.slug, signal);
  if (signal.aborted) throw fail("cancelled");

  const attempt = () => {
    stage("upload");
    return postToConverter(url, request.form, token, signal, upload, onAnswer, transport, request.maxAnswerBytes);
  };

  let answer: RawAnswer | null = null;
  let retry = false;
  try {
    answer = await attempt();
    retry = shouldRetry({ status: answer.status, body: answer.detail });
  } catch (failure) {
    if (!(failure instanceof EngineError) || !shouldRetry({ failure })) throw failure;
    retry = true;
  }
  if (retry) {
    stage("process");
    await transport.delay(RETRY_DELAY_MS, signal);
    answer = await attempt();
  }
  if (!answer) throw fail("server");
  if (answer.status === 200) {
    if (answer.size === 0) throw fail("server");
    return { status: answer.status, blob: answer.blob, disposition: answer.disposition };
  }
  throw converterError(answer.status, request.fileName, answer.detail, request.job ?? "convert");
}

// ---- the engine of the conversion tools --------------------------------------------------------

/** The result's name: the input's without its last extension, or the service's when it fits. */
export function resultName(inputName: string, out: string, disposition: string | null): string {
  const fallback = `${withoutExtension(inputName)}.${out}`;
  const offered = filenameFromDisposition(disposition);
  return offered && nameExtension(offered) === `.${out}` ? offered : fallback;
}

export function checkFiles(conversion: ConversionFacts, files: readonly File[]): ConverterRoute[] {
  return files.map((file) => {
    const route = converterRouteFor(conversion, file.name);
    if (!route) throw fail("invalid_file", `${quoted(file.name)} isn't a ${conversion.formats} file.`);
    if (file.size > SERVER_MAX_BYTES) throw fail("too_large", tooLargeMessage(file.name));
    if (file.size === 0) throw fail("invalid_file", `${quoted(file.name)} is empty.`);
    return route;
  });
}

export function createServerEngine(
  slug: string,
  conversion: ConversionFacts,
  transport: ConverterTransport = defaultTransport,
): ToolEngine {
  return {
    async run({ files, options, signal, onProgress, onStage }: RunContext): Promise<ToolOutput[]> {
      const pdfa = conversion.pdfa === true && options.pdfa === true;
      if (typeof FormData === "undefined") throw fail("unsupported_browser");
      const routes = checkFiles(conversion, files);
      onProgress(0);
      const outputs: ToolOutput[] = [];
      const n = files.length;
      for (const [i, file] of files.entries()) {
        const route = routes[i] as ConverterRoute;
        const form = new FormData();
        form.append("file", file, file.name);
        for (const [name, value] of Object.entries(route.fields ?? {})) form.append(name, value);
        if (pdfa) form.append("pdfa", "1");
        const answer = await sendToConverter(
          {
            slug,
            path: route.path,
            form,
            fileName: file.name,
            signal,
            onStage,
            onUpload: (u) => onProgress((i + 0.5 * u) / n),
            job: "convert",
          },
          transport,
        );
        const type = CONVERTED_MIME[route.out];
        const blob = answer.blob.type === type ? answer.blob : new Blob([answer.blob], { type });
        outputs.push({ name: resultName(file.name, route.out, answer.disposition), blob });
        onProgress((i + 1) / n);
      }
      return outputs;
    },
  };
}
