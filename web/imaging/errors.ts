// The engines' error constructors and the one normaliser that turns any failure into an EngineError.
// Workers import this module too, so page and workers share the texts.

import { EngineError, ERROR_MESSAGES, type EngineErrorCode } from "../shell/errors";

export { EngineError };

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
