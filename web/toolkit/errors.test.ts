import { describe, expect, it, vi } from "vitest";
import {
  ENGINE_ERROR_CODES,
  EngineError,
  ERROR_MESSAGES,
  ERROR_TITLES,
  isEngineError,
  normaliseRunFailure,
  RETRYABLE_ERRORS,
} from "./errors";

describe("EngineError", () => {
  it("carries code, userMessage, the same message and the kind name", () => {
    const error = new EngineError("password", "The password is wrong.");
    expect([error.code, error.userMessage, error.message, error.name]).toEqual([
      "password",
      "The password is wrong.",
      "The password is wrong.",
      "EngineError",
    ]);
    expect(ERROR_TITLES[error.code]).toBe("Password needed");
  });

  it("refuses a code outside the ten", () => {
    expect(() => new EngineError("nope" as never, "x")).toThrow(TypeError);
  });

  it("isEngineError is a type test, not a field test", () => {
    expect(isEngineError(new EngineError("busy", ERROR_MESSAGES.busy))).toBe(true);
    expect(isEngineError({ code: "busy", userMessage: "x" })).toBe(false);
    expect(isEngineError(Object.assign(new Error("x"), { code: "busy" }))).toBe(false);
  });

  it("has a title and a default message for each of the ten codes, in order", () => {
    expect(ENGINE_ERROR_CODES).toHaveLength(10);
    expect(Object.keys(ERROR_TITLES)).toEqual([...ENGINE_ERROR_CODES]);
    expect(Object.keys(ERROR_MESSAGES)).toEqual([...ENGINE_ERROR_CODES]);
    expect(ERROR_MESSAGES.cancelled).toBe("Cancelled.");
  });

  it("retries at once only for network, busy, rate_limited, verification and server", () => {
    expect(RETRYABLE_ERRORS).toEqual(["network", "busy", "rate_limited", "verification", "server"]);
    expect(RETRYABLE_ERRORS.includes("too_large")).toBe(false);
  });
});

describe("normaliseRunFailure", () => {
  it.each([
    ["an EngineError", new EngineError("too_large", "Too big."), "browser", false, "too_large", "Too big."],
    ["a failed engine load", new Error("import"), "browser", true, "network", ERROR_MESSAGES.network],
    ["a foreign failure of a local tool", { code: "x" }, "browser", false, "invalid_file", ERROR_MESSAGES.invalid_file],
    ["a foreign failure of an online tool", new TypeError("x"), "server", false, "server", ERROR_MESSAGES.server],
  ] as const)("%s", (_, failure, kind, loadFailed, code, message) => {
    const log = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const result = normaliseRunFailure(failure, kind, loadFailed);
    expect([result.code, result.userMessage]).toEqual([code, message]);
    log.mockRestore();
  });
});
