import { describe, expect, it, vi } from "vitest";
import { openFiles, shortcutFor } from "./shortcuts";

const key = (k: string, mods: Partial<Record<"metaKey" | "ctrlKey" | "altKey" | "shiftKey", boolean>>) => ({
  key: k,
  metaKey: false,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe("shortcutFor", () => {
  it.each([
    [key("k", { ctrlKey: true }), false, "search"],
    [key("K", { ctrlKey: true }), false, "search"],
    [key("o", { ctrlKey: true }), false, "open-files"],
    [key("k", { metaKey: true }), false, undefined],
    [key("k", { metaKey: true }), true, "search"],
    [key("k", { ctrlKey: true }), true, undefined],
    [key("K", { ctrlKey: true, shiftKey: true }), false, undefined],
    [key("o", { ctrlKey: true, altKey: true }), false, undefined],
    [key("p", { ctrlKey: true }), false, undefined],
    [key("k", {}), false, undefined],
  ])("%j (mac %s) is %s", (event, isMac, action) => {
    expect(shortcutFor(event, isMac)).toBe(action);
  });
});

describe("openFiles", () => {
  function targets(screen: "home" | "tool" | "settings" | "about", input: { click: () => void } | null) {
    const log: string[] = [];
    return {
      log,
      t: {
        screen,
        toolFileInput: input as HTMLInputElement | null,
        navigate: (path: string) => log.push("navigate " + path),
        dispatch: () => log.push("dispatch"),
        later: (run: () => void, ms: number) => {
          log.push("wait " + ms);
          run();
        },
      },
    };
  }

  it("clicks the tool card's file input on a tool screen", () => {
    const click = vi.fn();
    const { log, t } = targets("tool", { click });
    openFiles(t);
    expect([click.mock.calls.length, log]).toEqual([1, []]);
  });

  it("asks Home to open its picker on Home", () => {
    const { log, t } = targets("home", null);
    openFiles(t);
    expect(log).toEqual(["dispatch"]);
  });

  it.each(["about", "settings", "tool"] as const)("goes Home and asks 50 ms later from %s without an input", (screen) => {
    const { log, t } = targets(screen, null);
    openFiles(t);
    expect(log).toEqual(["navigate /", "wait 50", "dispatch"]);
  });
});
