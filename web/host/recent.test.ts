// own-modules: it replaces globals.
import { afterEach, describe, expect, it, vi } from "vitest";
import { MemoryStorage } from "../testing/fixtures";
import { newRunId, pathBaseName, recentFromStored, withRecordedRun, withSavedRun, type RecentRun } from "./recent";

const T0 = 1_700_000_000_000;

function run(fields: Partial<RecentRun>): RecentRun {
  return { id: "run-x", tool: "merge-pdf", count: 1, at: T0, local: true, name: null, path: null, savedCount: 0, saved: false, ...fields };
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("recentFromStored", () => {
  it("gives an empty list for anything but an array, and the first 20 entries of one", () => {
    expect(recentFromStored({ a: 1 })).toEqual([]);
    expect(recentFromStored(undefined)).toEqual([]);
    expect(recentFromStored("x")).toEqual([]);
    expect(recentFromStored(Array.from({ length: 25 }, (_, i) => run({ id: String(i) })))).toHaveLength(20);
  });

  it("skips entries that are not objects", () => {
    expect(recentFromStored([null, run({ id: "a" }), 7, "x", [run({ id: "b" })], run({ id: "c" })]).map((r) => r.id)).toEqual(["a", "c"]);
  });
});

describe("withRecordedRun", () => {
  it("merges online files of one tool recorded 10 seconds apart", () => {
    const one = withRecordedRun([], "doc-to-pdf", 1, false, T0, "a");
    const two = withRecordedRun(one, "doc-to-pdf", 1, false, T0 + 10_000, "b");
    expect(two).toHaveLength(1);
    expect(two[0]).toMatchObject({ id: "a", count: 2, at: T0 + 10_000 });
  });

  it("extends the window from the latest file", () => {
    let list = withRecordedRun([], "doc-to-pdf", 1, false, T0, "a");
    for (let i = 1; i <= 4; i += 1) list = withRecordedRun(list, "doc-to-pdf", 1, false, T0 + i * 14_000, String(i));
    expect(list).toHaveLength(1);
    expect(list[0]?.count).toBe(5);
  });

  it.each([
    ["20 seconds apart", { tool: "doc-to-pdf", local: false, at: T0 - 20_000 }, "doc-to-pdf", false],
    ["exactly 15 seconds apart", { tool: "doc-to-pdf", local: false, at: T0 - 15_000 }, "doc-to-pdf", false],
    ["another tool", { tool: "ppt-to-pdf", local: false }, "doc-to-pdf", false],
    ["a local run after a local run", { tool: "merge-pdf", local: true, at: T0 - 5_000 }, "merge-pdf", true],
    ["an online file after a local run", { tool: "pdf-to-txt-ocr", local: true }, "pdf-to-txt-ocr", false],
    ["a local run after an online run", { tool: "pdf-to-txt-ocr", local: false }, "pdf-to-txt-ocr", true],
  ])("makes a new entry for %s", (_, newest, tool, local) => {
    const list = withRecordedRun([run(newest)], tool, 1, local, T0, "new");
    expect(list).toHaveLength(2);
    expect(list[0]).toEqual({ id: "new", tool, count: 1, at: T0, local, name: null, path: null, savedCount: 0, saved: false });
  });

  it("counts an old entry without `local` as online", () => {
    const { local: _omit, ...old } = run({ tool: "doc-to-pdf" });
    const list = withRecordedRun([old as RecentRun], "doc-to-pdf", 1, false, T0 + 1000, "b");
    expect(list).toHaveLength(1);
  });

  it("lets the 21st entry fall off the end", () => {
    const full = Array.from({ length: 20 }, (_, i) => run({ id: String(i), at: T0 - 100_000 }));
    const list = withRecordedRun(full, "merge-pdf", 1, true, T0, "new");
    expect(list.map((r) => r.id)).toEqual(["new", ...Array.from({ length: 19 }, (_, i) => String(i))]);
  });
});

describe("withSavedRun", () => {
  it("does nothing without paths", () => {
    const list = [run({})];
    expect(withSavedRun(list, "merge-pdf", [], T0)).toBe(list);
  });

  it("does nothing for a run 61 minutes old", () => {
    const list = [run({ at: T0 - 61 * 60_000 })];
    expect(withSavedRun(list, "merge-pdf", ["/tmp/a.pdf"], T0)).toBe(list);
  });

  it("marks the newest run of any tool younger than an hour when no tool is given", () => {
    const list = [run({ id: "old", tool: "split-pdf", at: T0 - 2 * 3_600_000 }), run({ id: "b", tool: "sign-pdf", at: T0 - 3_599_000 })];
    const saved = withSavedRun([list[1] as RecentRun, list[0] as RecentRun], undefined, ["/tmp/x.pdf"], T0);
    expect(saved[0]).toMatchObject({ id: "b", saved: true, name: "x.pdf", path: "/tmp/x.pdf", savedCount: 1 });
  });

  it("takes the first matching run of the tool and keeps its place", () => {
    const list = [run({ id: "a", tool: "split-pdf" }), run({ id: "b", tool: "merge-pdf" }), run({ id: "c", tool: "merge-pdf" })];
    const saved = withSavedRun(list, "merge-pdf", ["C:\\Users\\user\\Desktop\\a.pdf"], T0 + 1000);
    expect(saved.map((r) => [r.id, r.saved])).toEqual([["a", false], ["b", true], ["c", false]]);
    expect(saved[1]).toMatchObject({ name: "a.pdf", path: "C:\\Users\\user\\Desktop\\a.pdf" });
  });

  it("keeps name and path on a later save and adds to the count", () => {
    const first = withSavedRun([run({})], "merge-pdf", ["C:\\Users\\user\\Desktop\\a.pdf"], T0);
    const second = withSavedRun(first, "merge-pdf", ["/x/b.pdf", "/x/c.pdf"], T0);
    expect(second[0]).toMatchObject({ name: "a.pdf", path: "C:\\Users\\user\\Desktop\\a.pdf", savedCount: 3, saved: true });
  });

  it("counts from 0 when savedCount is absent", () => {
    const { savedCount: _omit, ...old } = run({});
    const saved = withSavedRun([old as RecentRun], "merge-pdf", ["/a", "/b"], T0);
    expect(saved[0]?.savedCount).toBe(2);
  });
});

describe("helpers", () => {
  it.each([
    ["/home/ann/a.pdf", "a.pdf"],
    ["C:\\x\\b.pdf", "b.pdf"],
    ["plain.pdf", "plain.pdf"],
    ["/folder/", "/folder/"],
  ])("pathBaseName(%j) is %j", (path, name) => {
    expect(pathBaseName(path)).toBe(name);
  });

  it("makes ids of the documented form", () => {
    expect(newRunId(T0, 0.123456789)).toMatch(/^run-[0-9a-z]+-[0-9a-z]{1,6}$/);
    expect(newRunId(T0, 0.5).startsWith("run-" + T0.toString(36) + "-")).toBe(true);
  });
});

describe("Recent runs store", () => {
  async function launch(storage: Storage) {
    vi.stubGlobal("localStorage", storage);
    vi.resetModules();
    return import("./recent");
  }

  it("records, saves and clears under vorn_desktop_recent_v1, across a restart", async () => {
    const storage = new MemoryStorage();
    vi.useFakeTimers({ now: T0 });
    const recent = await launch(storage);
    recent.recordRun("merge-pdf", 2, true);
    recent.markRunSaved("merge-pdf", ["/home/ann/merged.pdf"]);
    const again = await launch(storage);
    expect(again.getRecentRuns()).toMatchObject([{ tool: "merge-pdf", count: 2, local: true, name: "merged.pdf", saved: true }]);
    again.clearRecent();
    expect(JSON.parse(storage.getItem("vorn_desktop_recent_v1") ?? "null")).toEqual([]);
  });

  it("records and saves over a stored list holding null and other non-objects", async () => {
    const storage = new MemoryStorage();
    vi.useFakeTimers({ now: T0 });
    storage.setItem("vorn_desktop_recent_v1", JSON.stringify([null, 3, run({ id: "old", at: T0 - 1000 })]));
    const recent = await launch(storage);
    expect(() => recent.markRunSaved(undefined, ["/tmp/a.pdf"])).not.toThrow();
    expect(() => recent.recordRun("doc-to-pdf", 1, false)).not.toThrow();
    expect(recent.getRecentRuns().map((r) => [r.tool, r.saved])).toEqual([["doc-to-pdf", false], ["merge-pdf", true]]);
  });

  it("starts empty with a stored object and ignores failed writes", async () => {
    const storage = new MemoryStorage();
    storage.setItem("vorn_desktop_recent_v1", '{"a":1}');
    storage.failWrites = true;
    const recent = await launch(storage);
    expect(recent.getRecentRuns()).toEqual([]);
    expect(() => recent.recordRun("split-pdf", 1, true)).not.toThrow();
    expect(recent.getRecentRuns()).toHaveLength(1);
  });
});

