// Corrupt values in each local-storage store: loading drops or repairs whatever a render could
// fail on, so one bad entry never blanks the window.
import { describe, expect, it } from "vitest";
import { installIdFromStored } from "./analytics";
import { formatDayTime, recentRowView } from "../shell/screens/home";
import { DEFAULT_PREFS, prefsFromStored, shortenHomePath } from "./prefs";
import { recentFromStored, type RecentRun } from "./recent";
import { sessionFromStored } from "./session";

const NOW = 1_700_000_000_000;
const good = { id: "run-a", tool: "merge-pdf", count: 2, at: NOW - 60_000, local: true, name: null, path: null, savedCount: 0, saved: false };
const HUGE = "x".repeat(200_000);

/** Everything Home shows for a row, as text. */
function rowText(run: RecentRun): string {
  const view = recentRowView(run, true);
  return [view.title, view.toolName, view.badgeExt ?? "", formatDayTime(run.at, NOW), String(run.count), String(run.savedCount)].join(" | ");
}

describe("Recent runs from storage", () => {
  it.each<[string, unknown, number]>([
    ["a time past the date range", [{ ...good, at: 1e20 }], 0],
    ["a time before the date range", [{ ...good, at: -8.65e15 }], 0],
    ["a time that is text", [{ ...good, at: "yesterday" }], 0],
    ["a time that is not a number", [{ ...good, at: null }], 0],
    ["no time", [{ ...good, at: undefined }], 0],
    ["no tool", [{ ...good, tool: undefined }], 0],
    ["a tool that is a number", [{ ...good, tool: 7 }], 0],
    ["an empty tool", [{ ...good, tool: "" }], 0],
    ["a huge tool slug", [{ ...good, tool: HUGE }], 0],
    ["an unknown tool", [{ ...good, tool: "gone-tool" }], 1],
    ["a name that is an object", [{ ...good, name: { a: 1 }, saved: true }], 1],
    ["a huge name and path", [{ ...good, name: HUGE, path: HUGE }], 1],
    ["counts that are text", [{ ...good, count: "2", savedCount: "many", saved: "yes" }], 1],
    ["a negative count", [{ ...good, count: -3, savedCount: Number.NaN }], 1],
    ["no id, and two equal ids", [{ ...good, id: undefined }, { ...good, id: "same" }, { ...good, id: "same" }], 3],
    ["entries that are not objects", [null, 3, "x", [good], good], 1],
  ])("%s", (_, stored, kept) => {
    const runs = recentFromStored(stored);
    expect(runs).toHaveLength(kept);
    expect(new Set(runs.map((run) => run.id)).size).toBe(runs.length);
    for (const run of runs) {
      expect(typeof run.id).toBe("string");
      expect(typeof run.local).toBe("boolean");
      expect(typeof run.saved).toBe("boolean");
      expect(Number.isSafeInteger(run.count) && run.count >= 0).toBe(true);
      expect(Number.isSafeInteger(run.savedCount) && run.savedCount >= 0).toBe(true);
      const text = rowText(run);
      expect(text).not.toMatch(/undefined|NaN|Invalid Date|\[object/);
      expect(text.length).toBeLessThan(5000);
    }
  });

  it("keeps a sound entry as it was", () => {
    expect(recentFromStored([good])).toEqual([good]);
  });

  it("shows the slug for a tool the catalogue does not know, with no way to run it again", () => {
    const [run] = recentFromStored([{ ...good, tool: "gone-tool" }]);
    expect(run && recentRowView(run, false)).toMatchObject({ toolName: "gone-tool", action: { kind: "none" } });
  });
});

describe("preferences from storage", () => {
  it.each<[string, unknown, object]>([
    ["a save folder that is a number", { saveFolder: 5 }, { saveFolder: null }],
    ["a save folder that is an object", { saveFolder: { a: 1 } }, { saveFolder: null }],
    ["a huge save folder", { saveFolder: "/" + HUGE }, { saveFolder: null }],
    ["an empty save folder", { saveFolder: "" }, { saveFolder: null }],
    ["a reveal flag that is text", { revealAfterSave: "yes" }, { revealAfterSave: false }],
    ["an unknown statistics answer", { analytics: "maybe" }, { analytics: null }],
    ["a list", [1, 2], DEFAULT_PREFS],
  ])("%s", (_, stored, expected) => {
    const prefs = prefsFromStored(stored);
    expect(prefs).toMatchObject(expected);
    expect(() => (prefs.saveFolder ? shortenHomePath(prefs.saveFolder) : "")).not.toThrow();
  });

  it("keeps sound values and unknown fields", () => {
    const stored = { saveFolder: "/home/ann/Out", revealAfterSave: true, analytics: "off", theme: "x" };
    expect(prefsFromStored(stored)).toEqual(stored);
  });
});

describe("account state from storage", () => {
  it.each<[string, unknown, object]>([
    ["an e-mail that is a number", { email: 5, deviceId: "dev-1" }, { email: null }],
    ["a huge e-mail", { email: HUGE + "@x.org", deviceId: "dev-1" }, { email: null }],
    ["an account answer that is a list", { me: [1], deviceId: "dev-1" }, { me: null }],
    ["a sync time that is text", { lastSyncAt: "now", deviceId: "dev-1" }, { lastSyncAt: 0 }],
    ["an unreachable mark that is text", { unreachable: "yes", deviceId: "dev-1" }, { unreachable: false }],
  ])("%s", (_, stored, expected) => {
    expect(sessionFromStored(stored)).toMatchObject(expected);
  });

  it.each([
    ["a number", 5],
    ["an empty text", ""],
    ["a huge text", HUGE],
    ["an object", { a: 1 }],
  ])("makes a new device id in place of %s", (_, deviceId) => {
    expect(sessionFromStored({ deviceId }).deviceId).toMatch(/^dev-[0-9a-f]{32}$/);
  });

  it("keeps a sound record", () => {
    const stored = { token: null, email: "ann@example.org", deviceId: "dev-" + "a".repeat(32), me: { plan: "pro" }, lastSyncAt: NOW, unreachable: true };
    expect(sessionFromStored(stored)).toEqual(stored);
  });
});

describe("statistics client id from storage", () => {
  it.each([
    ["a sound id", "123.1700000000", "123.1700000000"],
    ["the id of a storage that failed", "0.0", "0.0"],
    ["an empty text", "", null],
    ["markup", "<script>", null],
    ["a huge number", "1." + "9".repeat(5000), null],
    ["nothing", null, null],
  ])("%s", (_, stored, expected) => {
    expect(installIdFromStored(stored)).toBe(expected);
  });
});
