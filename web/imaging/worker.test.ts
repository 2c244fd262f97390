// own-modules: it replaces globals.
import { afterEach, describe, expect, it, vi } from "vitest";
import { EngineError } from "../toolkit/errors";
import { vendorAssets } from "./vendor";
import {
  GUARD_MESSAGE,
  installNetworkGuard,
  serveWorkerRequests,
  WORKER_START_FAILED,
  WorkerClient,
  type WorkerLike,
} from "./worker";

afterEach(() => vi.restoreAllMocks());

class FakeWorker implements WorkerLike {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  posted: { id: number; payload: unknown }[] = [];
  terminated = false;
  postMessage(message: unknown): void {
    this.posted.push(message as { id: number; payload: unknown });
  }
  terminate(): void {
    this.terminated = true;
  }
  reply(data: unknown): void {
    this.onmessage?.({ data } as MessageEvent);
  }
}

function client() {
  const workers: FakeWorker[] = [];
  const c = new WorkerClient(() => {
    const w = new FakeWorker();
    workers.push(w);
    return w;
  });
  return { c, workers };
}

describe("WorkerClient", () => {
  it("an already aborted call fails with cancelled and starts no worker", async () => {
    const { c, workers } = client();
    await expect(c.call({}, { signal: AbortSignal.abort() })).rejects.toMatchObject({ code: "cancelled" });
    expect(workers).toHaveLength(0);
  });

  it("delivers progress and results by request number", async () => {
    const { c, workers } = client();
    const progress: number[] = [];
    const activities: (string | undefined)[] = [];
    const first = c.call("a", { onProgress: (v, activity) => (progress.push(v), activities.push(activity)) });
    const second = c.call("b");
    const w = workers[0]!;
    expect(w.posted).toEqual([{ id: 1, payload: "a" }, { id: 2, payload: "b" }]);
    w.reply({ type: "progress", id: 1, value: 0.5 });
    w.reply({ type: "progress", id: 1, value: 0.7, activity: "Writing the WEBP file" });
    w.reply({ type: "result", id: 2, result: "B" });
    w.reply({ type: "result", id: 1, result: "A" });
    expect([await first, await second, progress]).toEqual(["A", "B", [0.5, 0.7]]);
    expect(activities).toEqual([undefined, "Writing the WEBP file"]);
    expect(workers).toHaveLength(1);
  });

  it("cancelling one call fails every pending call; the next starts a fresh worker with the next id", async () => {
    const { c, workers } = client();
    const controller = new AbortController();
    const first = c.call("a", { signal: controller.signal });
    const second = c.call("b");
    controller.abort();
    await expect(first).rejects.toMatchObject({ code: "cancelled" });
    await expect(second).rejects.toMatchObject({ code: "cancelled" });
    expect(workers[0]!.terminated).toBe(true);
    workers[0]!.reply({ type: "result", id: 2, result: "late" });
    const third = c.call("c");
    expect(workers).toHaveLength(2);
    expect(workers[1]!.posted).toEqual([{ id: 3, payload: "c" }]);
    workers[1]!.reply({ type: "result", id: 3, result: "C" });
    expect(await third).toBe("C");
  });

  it("error replies: with a code as sent, without one normalised to invalid_file", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { c, workers } = client();
    const coded = c.call("a");
    const bare = c.call("b");
    const memory = c.call("c");
    workers[0]!.reply({ type: "error", id: 1, code: "too_large", message: "Big." });
    workers[0]!.reply({ type: "error", id: 2, message: "something broke" });
    workers[0]!.reply({ type: "error", id: 3, message: "Out of memory" });
    await expect(coded).rejects.toMatchObject({ code: "too_large", userMessage: "Big." });
    await expect(bare).rejects.toMatchObject({
      code: "invalid_file",
      userMessage: "We couldn't read this file. Check that it opens on your device and try again.",
    });
    await expect(memory).rejects.toMatchObject({ code: "too_large" });
  });

  it("a broken worker fails every call with unsupported_browser and is replaced", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const { c, workers } = client();
    const pending = c.call("a");
    const preventDefault = vi.fn();
    workers[0]!.onerror?.({ message: "SyntaxError", preventDefault } as unknown as ErrorEvent);
    await expect(pending).rejects.toMatchObject({ code: "unsupported_browser", userMessage: WORKER_START_FAILED });
    expect(preventDefault).toHaveBeenCalled();
    expect(log).toHaveBeenCalledWith("[engine] worker", "SyntaxError");
    void c.call("b");
    expect(workers).toHaveLength(2);
  });
});

describe("retiring a worker that grew", () => {
  const LIMIT = 512 * 2 ** 20;
  function retiring() {
    const workers: FakeWorker[] = [];
    const c = new WorkerClient(() => {
      const w = new FakeWorker();
      workers.push(w);
      return w;
    }, { retireAboveBytes: LIMIT });
    return { c, workers };
  }

  it("a request that leaves the worker past the limit ends it once answered; the next gets a fresh one", async () => {
    const { c, workers } = retiring();
    const big = c.call("63 MP");
    workers[0]!.reply({ type: "result", id: 1, result: "A", memory: LIMIT + 1 });
    expect(await big).toBe("A");
    expect(workers[0]!.terminated).toBe(true);
    expect(c.worker).toBeNull();
    const next = c.call("12 MP");
    expect(workers).toHaveLength(2);
    expect(workers[1]!.posted).toEqual([{ id: 2, payload: "12 MP" }]);
    workers[1]!.reply({ type: "result", id: 2, result: "B", memory: LIMIT / 2 });
    expect(await next).toBe("B");
    expect(workers[1]!.terminated).toBe(false);
  });

  it("a batch of normal photos keeps one worker", async () => {
    const { c, workers } = retiring();
    for (let i = 1; i <= 50; i++) {
      const call = c.call(i);
      workers[0]!.reply({ type: "result", id: i, result: i, memory: LIMIT - 2 ** 20 });
      expect(await call).toBe(i);
    }
    expect(workers).toHaveLength(1);
    expect(workers[0]!.terminated).toBe(false);
  });

  it("a failed request that grew retires the worker too", async () => {
    const { c, workers } = retiring();
    const big = c.call("huge");
    workers[0]!.reply({ type: "error", id: 1, code: "too_large", message: "Big.", memory: 2 * LIMIT });
    await expect(big).rejects.toMatchObject({ code: "too_large" });
    expect(workers[0]!.terminated).toBe(true);
  });

  it("with another request still in it, the worker ends after that one, which is not failed", async () => {
    const { c, workers } = retiring();
    const big = c.call("big");
    const other = c.call("other");
    workers[0]!.reply({ type: "result", id: 1, result: "A", memory: 2 * LIMIT });
    expect(await big).toBe("A");
    expect(workers[0]!.terminated).toBe(false);
    workers[0]!.reply({ type: "result", id: 2, result: "B", memory: LIMIT / 2 });
    expect(await other).toBe("B");
    expect(workers[0]!.terminated).toBe(true);
    void c.call("next");
    expect(workers).toHaveLength(2);
  });

  it("a client without a limit keeps its worker whatever it reports", async () => {
    const { c, workers } = client();
    const call = c.call("a");
    workers[0]!.reply({ type: "result", id: 1, result: "A", memory: 8 * LIMIT });
    await call;
    expect(workers[0]!.terminated).toBe(false);
  });
});

describe("worker start-up", () => {
  it("a worker that cannot be created fails the call with unsupported_browser", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const c = new WorkerClient(() => {
      throw new DOMException("refused", "SecurityError");
    });
    await expect(c.call("a")).rejects.toMatchObject({ code: "unsupported_browser", userMessage: WORKER_START_FAILED });
  });

  it("a worker that never says it is ready fails its calls after the time-out", async () => {
    vi.useFakeTimers();
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { c, workers } = client();
    const silent = c.call("a");
    vi.advanceTimersByTime(15_000);
    await expect(silent).rejects.toMatchObject({ code: "unsupported_browser" });
    const ready = c.call("b");
    workers[1]!.reply({ type: "ready" });
    vi.advanceTimersByTime(60_000);
    workers[1]!.reply({ type: "result", id: 2, result: "B" });
    expect(await ready).toBe("B");
    vi.useRealTimers();
  });
});

describe("the worker's ready clock", () => {
  afterEach(() => vi.useRealTimers());

  // The page's thread blocked for `ms`: nothing runs meanwhile, then every timer that fell due runs
  // at the block's end, as a busy page's overdue timers do.
  function blockablePage() {
    let t = 0;
    const workers: FakeWorker[] = [];
    const c = new WorkerClient(
      () => {
        const w = new FakeWorker();
        workers.push(w);
        return w;
      },
      { clock: { now: () => t, every: (tick, ms) => setInterval(tick, ms), stop: (h) => clearInterval(h as ReturnType<typeof setInterval>) } },
    );
    const pass = (ms: number) => {
      for (let left = ms; left > 0; left -= 50) {
        t += Math.min(50, left);
        vi.advanceTimersByTime(Math.min(50, left));
      }
    };
    const block = (ms: number) => {
      t += ms;
      vi.advanceTimersByTime(ms);
    };
    return { c, workers, pass, block };
  }

  it.each([
    ["a page busy 16 s at once", [["block", 16_000]]],
    ["two busy spells around a free second", [["block", 9_000], ["pass", 1_000], ["block", 9_000]]],
    ["a busy page after 14 s of free time", [["pass", 14_000], ["block", 16_000]]],
  ] as const)("counts only the time the worker could have answered: %s", async (_name, steps) => {
    vi.useFakeTimers();
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { c, workers, pass, block } = blockablePage();
    const run = c.call("a");
    for (const [kind, ms] of steps) (kind === "block" ? block : pass)(ms);
    // The ready message the worker sent while the page was busy arrives now.
    workers[0]!.reply({ type: "ready" });
    workers[0]!.reply({ type: "result", id: 1, result: "A" });
    expect(await run).toBe("A");
    expect(workers[0]!.terminated).toBe(false);
    vi.useRealTimers();
  });

  it("a silent worker still fails after 15 s of free time, however the page was busy before", async () => {
    vi.useFakeTimers();
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { c, workers, pass, block } = blockablePage();
    const silent = c.call("a");
    let failed = false;
    silent.catch(() => {
      failed = true;
    });
    block(20_000);
    pass(14_000);
    await Promise.resolve();
    expect(failed).toBe(false);
    pass(1_500);
    await expect(silent).rejects.toMatchObject({ code: "unsupported_browser", userMessage: WORKER_START_FAILED });
    expect(workers[0]!.terminated).toBe(true);
    vi.useRealTimers();
  });
});

describe("serveWorkerRequests", () => {
  it("answers progress, results with their transfer list, and normalised errors", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const posted: unknown[][] = [];
    const scope = { onmessage: null as ((e: MessageEvent) => void) | null, postMessage: (...a: unknown[]) => posted.push(a) };
    const buffer = new ArrayBuffer(4);
    serveWorkerRequests(async (payload, { progress }) => {
      progress(0.5);
      if (payload === "boom") throw new Error("internal");
      if (payload === "big") throw new RangeError("Array buffer allocation failed");
      if (payload === "own") throw new EngineError("network", "offline");
      return { result: { ok: payload }, transfer: [buffer] };
    }, scope);
    for (const [id, payload] of [[1, "x"], [2, "boom"], [3, "big"], [4, "own"]] as const) {
      scope.onmessage!({ data: { id, payload } } as MessageEvent);
    }
    await new Promise((r) => setTimeout(r, 0));
    expect(posted[0]).toEqual([{ type: "ready" }]);
    expect(posted).toContainEqual([{ id: 1, type: "progress", value: 0.5 }]);
    expect(posted).toContainEqual([{ id: 1, type: "result", result: { ok: "x" } }, [buffer]]);
    const errors = posted.filter(([m]) => (m as { type: string }).type === "error").map(([m]) => m);
    expect(errors).toEqual([
      { id: 2, type: "error", code: "invalid_file", message: "We couldn't read this file. Check that it opens on your device and try again." },
      { id: 3, type: "error", code: "too_large", message: "This file is too large for your browser to process. Try a smaller file, or use the Vorn app." },
      { id: 4, type: "error", code: "network", message: "offline" },
    ]);
  });
});

describe("serveWorkerRequests with a memory gauge", () => {
  it("says the worker's memory size with every final reply, and passes an activity with progress", async () => {
    const posted: unknown[] = [];
    const scope = { onmessage: null as ((e: MessageEvent) => void) | null, postMessage: (m: unknown) => posted.push(m) };
    let size = 100;
    serveWorkerRequests(async (payload, { progress }) => {
      progress(0.7, "Writing the WEBP file");
      size += 1000;
      if (payload === "fail") throw new EngineError("too_large", "Big.");
      return { result: payload };
    }, scope, { memoryBytes: () => size });
    scope.onmessage!({ data: { id: 1, payload: "ok" } } as MessageEvent);
    scope.onmessage!({ data: { id: 2, payload: "fail" } } as MessageEvent);
    await new Promise((r) => setTimeout(r, 0));
    expect(posted.slice(1)).toEqual([
      { id: 1, type: "progress", value: 0.7, activity: "Writing the WEBP file" },
      { id: 2, type: "progress", value: 0.7, activity: "Writing the WEBP file" },
      { id: 1, type: "result", result: "ok", memory: 2100 },
      { id: 2, type: "error", code: "too_large", message: "Big.", memory: 2100 },
    ]);
  });
});

describe("installNetworkGuard", () => {
  function scope() {
    const fetched: string[] = [];
    const opened: string[] = [];
    const beacons: string[] = [];
    class Xhr {
      open(_method: string, url: string) {
        opened.push(url);
      }
    }
    const s = {
      location: { href: "vorn://localhost/index.html", origin: "vorn://localhost" },
      fetch: async (input: RequestInfo | URL) => {
        fetched.push(String(input instanceof Request ? input.url : input));
        return new Response("");
      },
      XMLHttpRequest: Xhr,
      navigator: { sendBeacon: (url: string | URL) => (beacons.push(String(url)), true) },
    };
    return { s, fetched, opened, beacons };
  }

  const attempt = async (s: ReturnType<typeof scope>["s"], url: string) => {
    try {
      await s.fetch(url);
      return "passed";
    } catch (e) {
      return e instanceof TypeError && e.message === GUARD_MESSAGE ? "refused" : String(e);
    }
  };

  it.each([
    ["/vendor/x.wasm", "passed", "passed"],
    ["blob:vorn://localhost/1234", "passed", "passed"],
    ["data:text/plain,hi", "passed", "passed"],
    ["https://play.google.com/log", "refused", "refused"],
    ["https://example.org/a", "passed", "refused"],
    ["vorn://localhost/assets/a.js", "passed", "passed"],
  ])("%s: open mode %s, same-origin mode %s", async (url, open, same) => {
    const a = scope();
    installNetworkGuard({}, a.s);
    expect(await attempt(a.s, url)).toBe(open);
    const b = scope();
    installNetworkGuard({ sameOriginOnly: true }, b.s);
    expect(await attempt(b.s, url)).toBe(same);
  });

  it("refused requests never reach the network; XHR throws and beacons return false", async () => {
    const { s, fetched, opened, beacons } = scope();
    installNetworkGuard({ sameOriginOnly: true }, s);
    await expect(s.fetch(new Request("https://example.org/x"))).rejects.toThrow(GUARD_MESSAGE);
    expect(() => new s.XMLHttpRequest().open("GET", "https://example.org/x")).toThrow(TypeError);
    expect(s.navigator.sendBeacon("https://example.org/x")).toBe(false);
    expect(s.navigator.sendBeacon("/ok")).toBe(true);
    expect([fetched, opened, beacons]).toEqual([[], [], ["/ok"]]);
  });

  it("a second install only ever raises same-origin mode", async () => {
    const up = scope();
    installNetworkGuard({}, up.s);
    expect(await attempt(up.s, "https://example.org/")).toBe("passed");
    installNetworkGuard({ sameOriginOnly: true }, up.s);
    expect(await attempt(up.s, "https://example.org/")).toBe("refused");
    const down = scope();
    installNetworkGuard({ sameOriginOnly: true }, down.s);
    installNetworkGuard({}, down.s);
    expect(await attempt(down.s, "https://example.org/")).toBe("refused");
  });
});

describe("vendorAssets", () => {
  it("resolves against the scope's own origin", () => {
    vi.stubGlobal("location", { origin: "vorn://localhost", href: "vorn://localhost/index.html" });
    expect(vendorAssets.libheif.wasm).toBe("vorn://localhost/vendor/libheif-js@1.23.5/libheif.wasm");
    expect(vendorAssets.jsquashWebp("webp_enc_simd.wasm")).toBe("vorn://localhost/vendor/@jsquash/webp@1.5.0/webp_enc_simd.wasm");
    expect(vendorAssets.mediapipe.wasmBase).toBe("vorn://localhost/vendor/@mediapipe/tasks-vision@1.1.0/wasm");
    vi.unstubAllGlobals();
  });
});
