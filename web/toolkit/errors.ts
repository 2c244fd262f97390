// The one error model of the tools: the codes with their titles and texts, `EngineError`, the
// engines' error constructors and the normalisers that turn any failure into an EngineError.
// Workers import this module too, so page and workers share the texts.

export const ENGINE_ERROR_CODES = [
  "invalid_file",
  "too_large",
  "password",
  "unsupported_browser",
  "network",
  "busy",
  "rate_limited",
  "verification",
  "server",
  "cancelled",
] as const;

export type EngineErrorCode = (typeof ENGINE_ERROR_CODES)[number];

export const ERROR_TITLES: Readonly<Record<EngineErrorCode, string>> = {
  invalid_file: "We couldn't use this file",
  too_large: "File too large",
  password: "Password needed",
  unsupported_browser: "Your browser can't run this tool",
  network: "Connection problem",
  busy: "The converter is busy",
  rate_limited: "Too many conversions",
  verification: "Security check failed",
  server: "Something went wrong",
  cancelled: "Cancelled",
};

export const ERROR_MESSAGES: Readonly<Record<EngineErrorCode, string>> = {
  invalid_file: "We couldn't read this file. Check that it opens on your device and try again.",
  too_large: "This file is too large for the web version. The Vorn app handles bigger files.",
  password: "This PDF is password protected. Remove the password and try again, or open it in the Vorn app.",
  unsupported_browser:
    "Your browser can't run this tool. Try a recent version of Chrome, Safari, Firefox or Edge, or use the Vorn app.",
  network: "We couldn't reach the converter. Check your connection and try again.",
  busy: "The converter is busy right now. Please try again in a minute.",
  rate_limited: "That's a lot of conversions in a short time. Please wait a minute, then try again.",
  verification: "We couldn't complete the security check. Refresh the page and try again.",
  server: "Something went wrong on our side. Please try again.",
  cancelled: "Cancelled.",
};

/** Codes whose "Try again" re-runs the tool at once with the same files and options. */
export const RETRYABLE_ERRORS: readonly EngineErrorCode[] = ["network", "busy", "rate_limited", "verification", "server"];

export class EngineError extends Error {
  readonly code: EngineErrorCode;
  readonly userMessage: string;

  constructor(code: EngineErrorCode, userMessage: string) {
    super(userMessage);
    if (!(ENGINE_ERROR_CODES as readonly string[]).includes(code)) {
      throw new TypeError(`unknown EngineError code: ${String(code)}`);
    }
    this.name = "EngineError";
    this.code = code;
    this.userMessage = userMessage;
  }
}

/** A type test: a plain record with `code` and `userMessage` is not an EngineError. */
export function isEngineError(value: unknown): value is EngineError {
  return value instanceof EngineError;
}

/**
 * How the tool widget turns a failure that ended a run into what it shows.
 * `engineLoadFailed` marks a failure to load the tool's engine module at all.
 */
export function normaliseRunFailure(
  failure: unknown,
  engineKind: "browser" | "server",
  engineLoadFailed = false,
): EngineError {
  if (isEngineError(failure)) return failure;
  if (engineLoadFailed) return new EngineError("network", ERROR_MESSAGES.network);
  console.error("[tool-widget]", failure);
  const code: EngineErrorCode = engineKind === "server" ? "server" : "invalid_file";
  return new EngineError(code, ERROR_MESSAGES[code]);
}

// ---- the engines' constructors and normaliser ------------------------------------------------

export const TOO_LARGE_TEXT =
  "This file is too large for your browser to process. Try a smaller file, or use the Vorn app.";
const DEFAULT_DETAIL = "Check that it opens on your device and try again.";
export const DAMAGED_DETAIL = "It is damaged or incomplete.";

/** The failures that `runBatch` skips when several files are run. */
export const SKIPPABLE_ERROR_CODES: ReadonlySet<EngineErrorCode> = new Set(["invalid_file", "too_large", "password"]);

export function cancelledError(): EngineError {
  return new EngineError("cancelled", ERROR_MESSAGES.cancelled);
}

export function throwIfAborted(signal?: AbortSignal | null): void {
  if (signal?.aborted) throw cancelledError();
}

export function invalidFileError(name?: string, detail?: string): EngineError {
  if (name) return new EngineError("invalid_file", `We couldn't read ${name}. ${detail ?? DEFAULT_DETAIL}`);
  if (detail) return new EngineError("invalid_file", `We couldn't read this file. ${detail}`);
  return new EngineError("invalid_file", ERROR_MESSAGES.invalid_file);
}

export function tooLargeError(message?: string): EngineError {
  return new EngineError("too_large", message ?? TOO_LARGE_TEXT);
}

export function unsupportedBrowserError(): EngineError {
  return new EngineError("unsupported_browser", ERROR_MESSAGES.unsupported_browser);
}

export function passwordError(wrong = false): EngineError {
  return new EngineError(
    "password",
    wrong ? "That password didn't open this PDF. Check it and try again." : ERROR_MESSAGES.password,
  );
}

export function toolLoadError(): EngineError {
  return new EngineError(
    "network",
    "We couldn't load the tool. Check your connection and try again. Your files have not been sent anywhere.",
  );
}

const MEMORY_WORDS = [
  "out of memory",
  "memory access out of bounds",
  "allocation failed",
  "cannot enlarge memory",
  "array buffer allocation",
  "exceeds the maximum",
  "too large",
];

function messageOf(failure: unknown): string {
  if (failure === undefined || failure === null) return "";
  if (failure instanceof Error) return failure.message;
  if (typeof failure === "object" && typeof (failure as { message?: unknown }).message === "string") {
    return (failure as { message: string }).message;
  }
  return String(failure);
}

export function isOutOfMemoryError(failure: unknown): boolean {
  if (failure instanceof RangeError) return true;
  const text = messageOf(failure).toLowerCase();
  return MEMORY_WORDS.some((word) => text.includes(word));
}

export interface NormaliseOptions {
  fallback?: EngineErrorCode;
  fileName?: string;
}

export function toEngineError(failure: unknown, options: NormaliseOptions = {}): EngineError {
  if (failure instanceof EngineError) return failure;
  if (typeof failure === "object" && failure !== null && (failure as { name?: unknown }).name === "AbortError") {
    return cancelledError();
  }
  console.error("[engine]", failure);
  if (isOutOfMemoryError(failure)) return tooLargeError();
  const fallback = options.fallback ?? "invalid_file";
  if (fallback === "invalid_file") return invalidFileError(options.fileName);
  return new EngineError(fallback, ERROR_MESSAGES[fallback]);
}
