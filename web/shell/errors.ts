// The one failure type of the interface and its texts.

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
