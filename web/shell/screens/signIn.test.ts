import { describe, expect, it } from "vitest";
import { accountHeaders, ACCOUNT_MAX_ANSWER_BYTES, ApiError, call, parseAnswer, startAwakeTimer, type Fetcher } from "../../host/account";
import { AnswerTooLargeError } from "../../host/hostFetch";
import { activeBox, codeDigits, codeErrorText, resendCountdown, sendErrorText, signInDevice } from "./signIn";

describe("the code alert", () => {
  it.each([
    [new ApiError(0, "offline"), "You're offline. Connect to the internet to sign in."],
    [new ApiError(429, "rate_limited", { attemptsLeft: 2 }), "Too many tries. Ask for a new code."],
    [new ApiError(400, "invalid_code", { attemptsLeft: 1 }), "That code didn't match. 1 try left."],
    [new ApiError(400, "invalid_code", { attemptsLeft: 3 }), "That code didn't match. 3 tries left."],
    [new ApiError(400, "invalid_code", { attemptsLeft: 0 }), "That code didn't match or has expired. Ask for a new one."],
    [new ApiError(400, "invalid_code", { attemptsLeft: "2" }), "That code didn't match or has expired. Ask for a new one."],
    [new ApiError(410, undefined), "That code didn't match or has expired. Ask for a new one."],
    [new Error("x"), "That code didn't match or has expired. Ask for a new one."],
  ])("%s", (failure, text) => expect(codeErrorText(failure)).toBe(text));

  it("send failures tell offline from the rest", () => {
    expect(sendErrorText(new ApiError(0, "offline"))).toBe("You're offline. Connect to the internet to sign in.");
    expect(sendErrorText(new ApiError(500, undefined))).toBe("That didn't work. Check the email and try again.");
  });
});

describe("code input and countdown", () => {
  it.each([
    ["12a3", "123"],
    ["1234567", "123456"],
    [" 12 34 ", "1234"],
  ])("%j keeps %j", (typed, kept) => expect(codeDigits(typed)).toBe(kept));

  it.each([
    [60_000, "1:00"],
    [59_001, "1:00"],
    [59_000, "0:59"],
    [5_500, "0:06"],
    [0, null],
  ])("%i ms left reads %j", (left, text) => expect(resendCountdown(1_000_000 + left, 1_000_000)).toBe(text));

  it("highlights the next box, the last once full", () => {
    expect([activeBox(""), activeBox("12"), activeBox("123456")]).toEqual([0, 2, 5]);
  });
});

describe("call", () => {
  const answer = (status: number, body: string) => async () => new Response(body, { status });

  it("sends the key, version, JSON type only with a body, and the bearer only with a token", () => {
    expect(accountHeaders({ body: { a: 1 }, token: "t" }, "k")).toEqual({
      "X-Vorn-App-Key": "k",
      "X-Vorn-Desktop-Version": "0.4.0",
      "Content-Type": "application/json",
      Authorization: "Bearer t",
    });
    expect(accountHeaders({}, "k")).toEqual({ "X-Vorn-App-Key": "k", "X-Vorn-Desktop-Version": "0.4.0" });
  });

  it.each([
    [200, '{"ok":true}', { ok: true }, null],
    [200, "", {}, null],
    [200, "not json", {}, null],
    [400, '{"error":"invalid_code","attemptsLeft":2}', null, ["invalid_code", 400, "invalid_code"]],
    [503, '{"error":7}', null, [undefined, 503, "billing 503"]],
  ] as const)("status %i body %j", async (status, body, resolved, rejected) => {
    const outcome = await call("/x", {}, answer(status, body)).then(
      (value) => ({ value }),
      (error: ApiError) => ({ error }),
    );
    if (resolved) expect(outcome).toEqual({ value: resolved });
    else {
      const error = (outcome as { error: ApiError }).error;
      expect([error.code, error.status, error.message]).toEqual(rejected);
    }
  });

  it("an answer over the account limit is read as one that is not JSON, keeping its status", async () => {
    const limits: Array<number | undefined> = [];
    const oversized = (status: number): Fetcher => async (_url, init) => {
      limits.push(init.maxResponseBytes);
      throw new AnswerTooLargeError(init.maxResponseBytes ?? 0, status);
    };
    await expect(call("/x", {}, oversized(200))).resolves.toEqual({});
    await expect(call("/x", {}, oversized(401))).rejects.toMatchObject({ status: 401, message: "billing 401" });
    expect(limits).toEqual([ACCOUNT_MAX_ANSWER_BYTES, ACCOUNT_MAX_ANSWER_BYTES]);
  });

  it("a transport failure and a service that never answers both end as offline", async () => {
    await expect(call("/x", {}, async () => Promise.reject(new Error("refused")))).rejects.toMatchObject({ status: 0, code: "offline" });
    const hung = (_: string, init: { signal?: AbortSignal | null }) =>
      new Promise<Response>((_, reject) => init.signal?.addEventListener("abort", () => reject(new Error("Request cancelled"))));
    await expect(call("/x", {}, hung, 20)).rejects.toMatchObject({ status: 0, code: "offline" });
  });

  it("the answer time-out counts the page's running time, not a stall in which it could read nothing", () => {
    let now = 0;
    let tick: (() => void) | undefined;
    let stopped = false;
    const clock = { now: () => now, every: (t: () => void) => (tick = t), stop: () => { stopped = true; } };
    let expired = 0;
    startAwakeTimer(1000, () => expired++, clock);
    const advance = (ms: number) => {
      now += ms;
      tick!();
    };
    advance(10_000); // one long stall: two ticks' worth
    expect(expired).toBe(0);
    for (let i = 0; i < 5; i++) advance(125);
    expect(expired).toBe(0);
    advance(125);
    expect([expired, stopped]).toEqual([1, true]);
  });

  it("parses only objects", () => {
    expect([parseAnswer("[1]"), parseAnswer("null"), parseAnswer('{"a":1}')]).toEqual([{}, {}, { a: 1 }]);
  });
});

describe("the device a sign-in reports", () => {
  it.each([
    ["macos", "mac", "Mac"],
    ["linux", "linux", "Linux PC"],
    ["windows", "windows", "Windows PC"],
    ["other", "windows", "Windows PC"],
  ] as const)("%s: %s, %s", (platform, reported, deviceName) => {
    expect(signInDevice(platform)).toEqual({ platform: reported, deviceName });
  });
});
