// The client of the account service: every call goes through the host's HTTP service.

import { APP_VERSION } from "./analytics";
import { AnswerTooLargeError, hostFetch, type HostFetchInit } from "./hostFetch";
import { SERVICES } from "./serviceSettings";
import { startAwakeTimer } from "../toolkit/awake-timer";

export const BILLING_URL: string = SERVICES.billingUrl;
export const APP_KEY: string = SERVICES.appKey;
export const ACCOUNT_CONNECT_TIMEOUT_MS = 15_000;
/** The largest account answer read: the account record and tokens take a few kilobytes. */
export const ACCOUNT_MAX_ANSWER_BYTES = 1_048_576;
/** A service that takes the connection and never answers ends as offline after this long. */
export const ACCOUNT_ANSWER_TIMEOUT_MS = 30_000;

export class ApiError extends Error {
  readonly status: number;
  readonly code: string | undefined;
  readonly data: Record<string, unknown>;

  constructor(status: number, code: string | undefined, data: Record<string, unknown> = {}) {
    super(code ?? `billing ${status}`);
    this.name = "ApiError";
    this.status = status;
    this.code = code;
    this.data = data;
  }
}

export interface CallOptions {
  method?: string;
  body?: unknown;
  token?: string | null;
}

export { startAwakeTimer, type AwakeClock } from "../toolkit/awake-timer";

export type Fetcher = (url: string, init: HostFetchInit) => Promise<Response>;

export function parseAnswer(text: string): Record<string, unknown> {
  if (text === "") return {};
  try {
    const parsed: unknown = JSON.parse(text);
    return typeof parsed === "object" && parsed !== null && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

export function accountHeaders(options: CallOptions, appKey: string = APP_KEY): Record<string, string> {
  const headers: Record<string, string> = { "X-Vorn-App-Key": appKey, "X-Vorn-Desktop-Version": APP_VERSION };
  if (options.body !== undefined) headers["Content-Type"] = "application/json";
  if (options.token) headers.Authorization = "Bearer " + options.token;
  return headers;
}

/** One account call: the parsed answer object, or an `ApiError` (status 0 "offline" without an answer). */
export async function call(
  path: string,
  options: CallOptions = {},
  fetcher: Fetcher = (url, init) => hostFetch(url, init),
  answerTimeoutMs: number = SERVICES.accountTimeoutMs ?? ACCOUNT_ANSWER_TIMEOUT_MS,
): Promise<Record<string, unknown>> {
  const controller = new AbortController();
  const stopTimer = startAwakeTimer(answerTimeoutMs, () => controller.abort());
  let status: number;
  let text: string;
  try {
    const init: HostFetchInit = {
      method: options.method ?? "GET",
      headers: accountHeaders(options),
      connectTimeout: ACCOUNT_CONNECT_TIMEOUT_MS,
      maxResponseBytes: ACCOUNT_MAX_ANSWER_BYTES,
      signal: controller.signal,
    };
    if (options.body !== undefined) init.body = JSON.stringify(options.body);
    const response = await fetcher(BILLING_URL + path, init);
    status = response.status;
    text = await response.text();
  } catch (failure) {
    // An answer came, only too large to be one: it is read as an answer that is not JSON.
    if (!(failure instanceof AnswerTooLargeError)) throw new ApiError(0, "offline");
    status = failure.status;
    text = "";
  } finally {
    stopTimer();
  }
  const data = parseAnswer(text);
  if (status < 200 || status > 299) {
    throw new ApiError(status, typeof data.error === "string" ? data.error : undefined, data);
  }
  return data;
}
