import { describe, expect, it } from "vitest";
import { ABOUT_LINKS, downloadPercent, updatePanelView } from "./about";
import type { UpdateState } from "../../host/updates";

const NOW = Date.parse("2026-12-16T15:05:00Z");
const UTC = { locale: "en-US", timeZone: "UTC" };

describe("the update panel", () => {
  const available = { version: "0.5.0", notes: "Faster merges." };
  it.each<[string, UpdateState, string, string, string | null, string | null]>([
    ["idle", { status: "idle" }, "Updates", "Vorn checks for signed updates when it starts and every few hours.", "Check for updates", null],
    ["checking", { status: "checking" }, "Checking for updates…", "Vorn checks for signed updates when it starts and every few hours.", "Check for updates", null],
    ["none today", { status: "none", checkedAt: NOW - 60_000 }, "Vorn is up to date", "Checked today, 3:04 pm.", "Check for updates", null],
    ["none yesterday", { status: "none", checkedAt: NOW - 86_400_000 }, "Vorn is up to date", "Checked yesterday, 3:05 pm.", "Check for updates", null],
    ["error", { status: "error", message: "The update didn't install. Try again in a minute." }, "Updates", "The update didn't install. Try again in a minute.", "Check for updates", null],
    ["available", { status: "available", ...available }, "Update available · 0.5.0", "Download it now; Vorn restarts when you're ready.", "Download update", "Faster merges."],
    ["downloading, size unknown", { status: "downloading", ...available, done: 5000, total: null }, "Update available · 0.5.0", "Downloading…", null, "Faster merges."],
    ["downloading", { status: "downloading", ...available, done: 333, total: 1000 }, "Update available · 0.5.0", "Downloading, 33%", null, "Faster merges."],
    ["downloading past the total", { status: "downloading", ...available, done: 1500, total: 1000 }, "Update available · 0.5.0", "Downloading, 100%", null, "Faster merges."],
    ["ready", { status: "ready", version: "0.5.0", notes: null }, "Update ready · 0.5.0", "Downloaded and installed. Restart to finish.", "Restart and update", null],
  ])("%s", (_, state, head, line, button, notes) => {
    const view = updatePanelView(state, NOW, UTC);
    expect([view.head, view.line, view.button?.label ?? null, view.notes]).toEqual([head, line, button, notes]);
  });

  it("the check button is disabled only while checking; the update's own buttons are primary", () => {
    expect(updatePanelView({ status: "checking" }, NOW).button).toMatchObject({ action: "check", disabled: true, primary: false });
    expect(updatePanelView({ status: "idle" }, NOW).button).toMatchObject({ disabled: false });
    expect(updatePanelView({ status: "available", version: "1", notes: null }, NOW).button).toMatchObject({ action: "install", primary: true });
    expect(updatePanelView({ status: "ready", version: "1", notes: null }, NOW).button).toMatchObject({ action: "restart", primary: true });
  });

  it("a zero total counts as unknown", () => {
    expect(downloadPercent(0, 0)).toBeNull();
    expect(downloadPercent(0, 10)).toBe(0);
  });
});

describe("the maker's links", () => {
  it("are the licences, privacy and support pages, in this order", () => {
    expect(ABOUT_LINKS.map((l) => [l.label, l.path])).toEqual([
      ["Open-source licenses", "/licenses/"],
      ["Privacy", "/privacy"],
      ["Support", "/support"],
    ]);
  });
});
