// own-modules: it replaces globals.
import { afterEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_PREFS, prefsFromStored, shortenHomePath } from "./prefs";
import { MemoryStorage } from "../testing/fixtures";

async function launch(storage: Storage) {
  vi.stubGlobal("localStorage", storage);
  vi.resetModules();
  return import("./prefs");
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("prefsFromStored", () => {
  it.each([
    ["nothing stored", undefined, DEFAULT_PREFS],
    ["only analytics on", { analytics: "on" }, { saveFolder: null, revealAfterSave: false, analytics: "on" }],
    ["unknown fields kept", { theme: "x" }, { ...DEFAULT_PREFS, theme: "x" }],
    ["a number", 5, DEFAULT_PREFS],
    ["null", null, DEFAULT_PREFS],
  ])("%s", (_, stored, expected) => {
    expect(prefsFromStored(stored)).toEqual(expected);
  });
});

describe("preferences store", () => {
  it("survives a restart under vorn_desktop_prefs_v1", async () => {
    const storage = new MemoryStorage();
    const first = await launch(storage);
    first.setPrefs({ revealAfterSave: true, saveFolder: "/home/ann/Out" });
    expect(JSON.parse(storage.getItem("vorn_desktop_prefs_v1") ?? "null")).toEqual({
      saveFolder: "/home/ann/Out",
      revealAfterSave: true,
      analytics: null,
    });
    const second = await launch(storage);
    expect(second.getPrefs()).toEqual({ saveFolder: "/home/ann/Out", revealAfterSave: true, analytics: null });
  });

  it("falls back to the defaults for an unreadable value and keeps it stored until the next change", async () => {
    const storage = new MemoryStorage();
    storage.setItem("vorn_desktop_prefs_v1", "{not json");
    const prefs = await launch(storage);
    expect(prefs.getPrefs()).toEqual(DEFAULT_PREFS);
    expect(storage.getItem("vorn_desktop_prefs_v1")).toBe("{not json");
  });

  it("falls back to the defaults when the storage cannot be read", async () => {
    const storage = new MemoryStorage();
    storage.failReads = true;
    const prefs = await launch(storage);
    expect(prefs.getPrefs()).toEqual(DEFAULT_PREFS);
  });

  it("ignores a failed write and keeps the change in memory, then tells listeners", async () => {
    const storage = new MemoryStorage();
    storage.failWrites = true;
    const prefs = await launch(storage);
    const calls: string[] = [];
    prefs.subscribePrefs(() => calls.push("a"));
    const remove = prefs.subscribePrefs(() => calls.push("b"));
    expect(() => prefs.setPrefs({ analytics: "off" })).not.toThrow();
    expect(prefs.getPrefs().analytics).toBe("off");
    remove();
    prefs.setPrefs({ analytics: "on" });
    expect(calls).toEqual(["a", "b", "a"]);
  });

  it("returns the same object until the next change", async () => {
    const prefs = await launch(new MemoryStorage());
    const before = prefs.getPrefs();
    expect(prefs.getPrefs()).toBe(before);
    prefs.setPrefs({ revealAfterSave: true });
    expect(prefs.getPrefs()).not.toBe(before);
  });
});

describe("shortenHomePath", () => {
  it.each([
    ["/Users/user/Documents/Out", "~/Documents/Out"],
    ["/Users/user/Desktop", "~/Desktop"],
    ["/Users/user", "~"],
    ["C:\\Users\\user\\Documents", "~\\Documents"],
    ["c:\\users\\Ann\\Docs", "~\\Docs"],
    ["/home/ann/Documents", "~/Documents"],
    ["/home/ann", "~"],
    ["/Volumes/Disk", "/Volumes/Disk"],
    ["/mnt/home/ann", "/mnt/home/ann"],
    ["D:\\Work", "D:\\Work"],
  ])("%s shows as %s", (path, shown) => {
    expect(shortenHomePath(path)).toBe(shown);
  });
});
