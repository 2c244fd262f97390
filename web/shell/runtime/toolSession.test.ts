import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { findTool } from "./catalogue";
import { EngineError } from "../../toolkit/errors";
import { filesPerRun, toolEntry, type ToolRegistryEntry } from "./registry";
import type { RunContext, ToolEngine, ToolOutput } from "../../toolkit/contract";
import type { ToolView } from "./toolTexts";
import { downloadInTurn, ToolSession, type SessionDeps } from "./toolSession";
import { toolView } from "./toolPageView";

const view = (slug: string): ToolView => toolView(findTool(slug)!);
const file = (name: string, type = "", bytes = "x") => new File([bytes], name, { type });

// ---- the session -------------------------------------------------------------------------

interface Harness {
  session: ToolSession;
  deps: SessionDeps;
  started: { slug: string; files: number }[];
  listed: { slug: string; files: number }[];
  revoked: string[];
  said: () => string;
}

function harness(slug: string, engine: ToolEngine | undefined, entryOverride?: Partial<ToolRegistryEntry>): Harness {
  const tool = view(slug);
  // A test's override may drop facts, so the entry is built as the registry would not build it.
  const entry = { ...toolEntry(slug), ...entryOverride } as ToolRegistryEntry;
  const started: Harness["started"] = [];
  const listed: Harness["listed"] = [];
  const revoked: string[] = [];
  let urls = 0;
  const deps: SessionDeps = {
    loadEngine: () => (engine ? Promise.resolve(engine) : undefined),
    trackRunStart: (slug, files) => started.push({ slug, files }),
    addRecentRun: (slug, files) => listed.push({ slug, files }),
    isSampleFile: () => false,
    createUrl: () => `blob:${++urls}`,
    revokeUrl: (url) => revoked.push(url),
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (t) => clearTimeout(t as ReturnType<typeof setTimeout>),
  };
  const session = new ToolSession(tool, entry, filesPerRun(tool, entry), deps);
  return { session, deps, started, listed, revoked, said: () => session.getState().announcement };
}

/** An engine whose runs the test settles by hand. */
function manualEngine() {
  const runs: { context: RunContext; resolve: (o: ToolOutput[]) => void; reject: (e: unknown) => void }[] = [];
  const engine: ToolEngine = {
    run: (context) => new Promise((resolve, reject) => runs.push({ context, resolve, reject })),
  };
  return { engine, runs };
}

const out = (name: string, fields: Partial<ToolOutput> = {}): ToolOutput => ({ name, blob: new Blob([name]), ...fields });
const flush = () => vi.advanceTimersByTimeAsync(50);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("ToolSession", () => {
  it("tells when its results go: on a new run, on a reset and when the page goes away", async () => {
    const { engine, runs } = manualEngine();
    const h = harness("webp-to-jpg", engine);
    let released = 0;
    h.deps.resultsReleased = () => (released += 1);
    h.session.addFiles([file("a.webp")]);
    const steps = [released];
    void h.session.startRun();
    await flush();
    steps.push(released);
    runs[0]!.resolve([out("a.jpg")]);
    await flush();
    h.session.reset();
    steps.push(released);
    h.session.dispose();
    steps.push(released);
    expect(steps).toEqual([0, 1, 2, 3]);
  });

  it("runs, announces steps once, names results uniquely and records the run", async () => {
    const { engine, runs } = manualEngine();
    const h = harness("webp-to-jpg", engine);
    h.session.addFiles([file("a.webp"), file("b.txt", "text/plain")]);
    await flush();
    expect(h.session.getState()).toMatchObject({ state: "ready", notice: "Skipped 1 file that isn't WEBP." });
    expect(h.said()).toBe("1 file added. Skipped 1 file that isn't WEBP.");

    h.session.setQuality(2);
    void h.session.startRun();
    await flush();
    expect(h.session.getState().state).toBe("working");
    const run = runs[0]!;
    expect(run.context.quality).toBe(2);
    const said: string[] = [];
    for (const f of [0.3, 0.3, 0.6]) {
      run.context.onProgress(f);
      await flush();
      said.push(h.said());
    }
    expect(said).toEqual(["25 percent", "25 percent", "50 percent"]);
    expect(h.session.getState().percent).toBe(60);
    // A stage without progress of its own is named until the next plain report.
    run.context.onProgress(0.72, "Writing the WEBP file");
    expect(h.session.getState()).toMatchObject({ percent: 72, activity: "Writing the WEBP file" });
    run.context.onProgress(0.8);
    expect(h.session.getState()).toMatchObject({ percent: 80, activity: "" });
    run.resolve([out("a.jpg", { note: "n" }), out("A.jpg", { runNote: "r" }), out("a (2).jpg")]);
    await flush();
    const s = h.session.getState();
    expect(s.state).toBe("done");
    expect(s.results.map((r) => r.name)).toEqual(["a.jpg", "A (2).jpg", "a (2) (2).jpg"]);
    expect(s.notes).toEqual(["n", "r"]);
    expect(h.started).toEqual([{ slug: "webp-to-jpg", files: 1 }]);
    expect(h.listed).toEqual([{ slug: "webp-to-jpg", files: 1 }]);

    h.session.reset();
    expect(h.revoked).toEqual(["blob:1", "blob:2", "blob:3"]);
    expect(h.session.getState()).toMatchObject({ state: "idle", items: [], results: [], quality: 2 });
  });

  it("cancel returns to the files at once; the late result is dropped and the run not listed", async () => {
    const { engine, runs } = manualEngine();
    const h = harness("webp-to-jpg", engine);
    h.session.addFiles([file("a.webp")]);
    void h.session.startRun();
    await flush();
    h.session.cancel();
    await flush();
    expect(h.session.getState().state).toBe("ready");
    expect(h.said()).toBe("Cancelled. Your files are still here.");
    expect(runs[0]!.context.signal.aborted).toBe(true);

    // The engine ignored the signal and answers now, then a second run starts and finishes.
    runs[0]!.context.onProgress(0.9);
    runs[0]!.resolve([out("late.jpg")]);
    await flush();
    expect(h.session.getState()).toMatchObject({ state: "ready", results: [], percent: 0 });
    void h.session.startRun();
    await flush();
    runs[1]!.resolve([out("second.jpg")]);
    await flush();
    expect(h.session.getState().results.map((r) => r.name)).toEqual(["second.jpg"]);
    expect([h.started.length, h.listed.length]).toEqual([2, 1]);
  });

  it("a cancelled-failure after cancel is not announced twice; a stale failure changes nothing", async () => {
    const { engine, runs } = manualEngine();
    const h = harness("webp-to-jpg", engine);
    h.session.addFiles([file("a.webp")]);
    void h.session.startRun();
    await flush();
    h.session.cancel();
    void h.session.startRun();
    await flush();
    runs[0]!.reject(new EngineError("cancelled", "Cancelled."));
    runs[0]!.reject(new EngineError("server", "late failure"));
    await flush();
    expect(h.session.getState().state).toBe("working");
    runs[1]!.reject(new EngineError("invalid_file", "We couldn't read a.webp."));
    await flush();
    expect(h.session.getState().error).toEqual({
      code: "invalid_file",
      title: "We couldn't use this file",
      message: "We couldn't read a.webp.",
    });
    expect([h.started.length, h.listed.length]).toEqual([2, 0]);
  });

  it("cancel works while the engine module is still loading; the engine that arrives later is not run", async () => {
    const { engine, runs } = manualEngine();
    let arrive: (e: ToolEngine) => void = () => undefined;
    const h = harness("webp-to-jpg", engine);
    h.deps.loadEngine = () => new Promise((resolve) => (arrive = resolve));
    h.session.addFiles([file("a.webp")]);
    void h.session.startRun();
    await flush();
    h.session.cancel();
    expect(h.session.getState().state).toBe("ready");
    arrive(engine);
    await flush();
    expect([runs.length, h.session.getState().state]).toEqual([0, "ready"]);
  });

  it("on typed text: cancel keeps the text and goes back to idle", async () => {
    const { engine } = manualEngine();
    const h = harness("base64-encoder-decoder", engine);
    h.session.setText("hello");
    void h.session.startRun();
    await flush();
    h.session.cancel();
    await flush();
    expect(h.session.getState()).toMatchObject({ state: "idle", text: "hello" });
    expect(h.said()).toBe("Cancelled. Your text is still here.");
  });

  it("maps failures to codes, retries only retryable ones", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { engine, runs } = manualEngine();
    const h = harness("webp-to-jpg", engine);
    h.session.addFiles([file("a.webp")]);
    void h.session.startRun();
    await flush();
    runs[0]!.reject(Object.assign(new Error("boom"), { code: "server", userMessage: "x" }));
    await flush();
    expect(h.session.getState().error?.code).toBe("invalid_file");
    expect(errors).toHaveBeenCalledWith("[tool-widget]", expect.anything());
    h.session.retry();
    expect(h.session.getState().state).toBe("ready");
    expect(runs).toHaveLength(1);

    void h.session.startRun();
    await flush();
    runs[1]!.reject(new EngineError("busy", "The converter is busy right now. Please try again in a minute."));
    await flush();
    h.session.retry();
    await flush();
    expect(runs).toHaveLength(3);
    runs[2]!.reject(new EngineError("password", "This PDF is password protected."));
    await flush();
    h.session.retry();
    await flush();
    expect(h.session.getState().state).toBe("ready");
    expect(h.said()).toBe("Enter the PDF's password, then try again.");
  });

  it("an engine that cannot be loaded fails with network", async () => {
    const h = harness("webp-to-jpg", undefined);
    h.deps.loadEngine = () => Promise.reject(new Error("chunk failed"));
    h.session.addFiles([file("a.webp")]);
    void h.session.startRun();
    await flush();
    expect(h.session.getState().error).toMatchObject({ code: "network", title: "Connection problem" });
    expect([h.started.length, h.listed.length]).toEqual([1, 0]);
  });

  it("does not record pdf-reader, online tools or sample-only runs", async () => {
    const { engine } = manualEngine();
    for (const slug of ["pdf-reader", "doc-to-pdf"]) {
      const h = harness(slug, engine, { editor: undefined, pdfReady: undefined });
      h.session.addFiles([file(slug === "pdf-reader" ? "a.pdf" : "a.docx")]);
      void h.session.startRun();
      await flush();
      expect(h.started, slug).toEqual([]);
    }
    const sample = file("vorn-sample.pdf");
    const h = harness("merge-pdf", engine, { pdfReady: undefined });
    h.deps.isSampleFile = (f) => f === sample;
    h.session.addFiles([sample]);
    void h.session.startRun();
    await flush();
    expect(h.started).toEqual([]);
    h.session.cancel();
    h.session.addFiles([file("own.pdf")]);
    void h.session.startRun();
    await flush();
    expect(h.started).toEqual([{ slug: "merge-pdf", files: 2 }]);
  });

  it("blocked runs do not start; pdf-reader runs by itself once its file is added", async () => {
    const { engine, runs } = manualEngine();
    const blocked = harness("sign-pdf", engine);
    blocked.session.addFiles([file("a.pdf")]);
    void blocked.session.startRun();
    await flush();
    expect(blocked.session.getState().state).toBe("ready");
    const reader = harness("pdf-reader", engine);
    reader.session.addFiles([file("a.pdf")]);
    await flush();
    expect(reader.session.getState().state).toBe("working");
    expect(runs).toHaveLength(1);
  });

  it("removing files: focus target, reset of options, announcements", async () => {
    const h = harness("resize-image", undefined);
    h.session.addFiles([file("a.jpg"), file("b.jpg"), file("c.jpg")]);
    const [a, b, c] = h.session.getState().items;
    h.session.setOptions({ width: 10 });
    h.session.removeFile(1);
    await flush();
    expect(h.session.getState().focusAfterRemoval?.itemId).toBe(c!.id);
    expect(h.said()).toBe("File removed.");
    h.session.removeFile(1);
    expect(h.session.getState().focusAfterRemoval?.itemId).toBe(a!.id);
    h.session.moveFile(0, 3);
    h.session.removeFile(0);
    await flush();
    expect(h.session.getState()).toMatchObject({ state: "idle", options: toolEntry("resize-image")!.defaultOptions });
    expect(h.said()).toBe("File removed. Add a file to start again.");
    expect(b!.id).toBeLessThan(c!.id);
  });

  it("dispose cancels the run, releases addresses and resets the tool", async () => {
    const { engine, runs } = manualEngine();
    // A reset that fails shows nothing (an unhandled rejection would fail the run).
    const reset = vi.fn().mockRejectedValue(new Error("gone"));
    const h = harness("webp-to-jpg", engine, { reset });
    h.session.addFiles([file("a.webp")]);
    void h.session.startRun();
    await flush();
    runs[0]!.resolve([out("a.jpg")]);
    await flush();
    void h.session.startRun();
    await flush();
    expect(h.revoked).toEqual(["blob:1"]);
    h.session.dispose();
    expect(runs[1]!.context.signal.aborted).toBe(true);
    expect(reset).toHaveBeenCalledTimes(1);
    expect(h.listed).toHaveLength(1);
  });
});

describe("downloadInTurn", () => {
  it("downloads in list order 400 ms apart, none after the last", async () => {
    const seen: [string, number][] = [];
    const start = Date.now();
    downloadInTurn(["a", "b", "c"], (x) => seen.push([x, Date.now() - start]), setTimeout, (t) => clearTimeout(t as never));
    await vi.advanceTimersByTimeAsync(2000);
    expect(seen).toEqual([
      ["a", 0],
      ["b", 400],
      ["c", 800],
    ]);
    expect(vi.getTimerCount()).toBe(0);
  });
});
