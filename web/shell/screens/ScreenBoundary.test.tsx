// @vitest-environment happy-dom
// own-modules: it mocks modules.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

const failure = { home: false, settings: false };

vi.mock("../../host/analytics", async (original) => ({ ...(await original<typeof import("../../host/analytics")>()), reportAppError: vi.fn() }));
vi.mock("./HomePage", () => ({
  HomePage: () => {
    if (failure.home) throw new RangeError("Invalid time value");
    return <p className="home-stand-in">Home</p>;
  },
}));
vi.mock("./SettingsPage", () => ({
  SettingsPage: () => {
    if (failure.settings) throw new TypeError("x is undefined");
    return <p className="settings-stand-in">Settings</p>;
  },
}));

import { reportAppError } from "../../host/analytics";
import { AppShell, preloadScreens } from "../AppShell";
import { setHash } from "../../testing/fixtures";
import { ScreenBoundary } from "./ScreenBoundary";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let container: HTMLElement;

const text = (selector: string) => container.querySelector(selector)?.textContent ?? null;

// The screens' chunks, loaded once: a loaded machine takes its time over them.
beforeAll(() => preloadScreens(), 60_000);

beforeEach(() => {
  location.hash = "";
  failure.home = false;
  failure.settings = false;
  vi.mocked(reportAppError).mockClear();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.restoreAllMocks();
});

describe("a screen that fails to render", () => {
  it("shows one sentence and a way home, reports the error once, and leaves the sidebar working", () => {
    failure.home = true;
    act(() => root.render(<AppShell />));
    expect(text(".screen-failed-text")).toBe("This screen couldn't be shown.");
    expect(container.querySelector(".screen-failed a")?.getAttribute("href")).toBe("#/");
    expect(text(".screen-failed a")).toBe("Back to Home");
    expect(vi.mocked(reportAppError).mock.calls).toEqual([["error", expect.any(RangeError)]]);
    expect(container.querySelectorAll(".tool-row-name")).toHaveLength(34);

    setHash("#/settings");
    expect(text(".settings-stand-in")).toBe("Settings");
    expect(container.querySelector(".screen-failed")).toBeNull();

    failure.settings = true;
    setHash("#/about");
    setHash("#/settings");
    expect(container.querySelector(".screen-failed")).not.toBeNull();
    failure.settings = false;
    failure.home = false;
    act(() => container.querySelector<HTMLAnchorElement>(".screen-failed a")?.click());
    setHash("#/");
    expect(text(".home-stand-in")).toBe("Home");
    expect(vi.mocked(reportAppError)).toHaveBeenCalledTimes(2);
  });

  it("offers the sign-in screen again when it failed", () => {
    let fail = true;
    function SignIn() {
      if (fail) throw new Error("sign-in");
      return <p className="sign-in-stand-in">Sign in</p>;
    }
    act(() =>
      root.render(
        <ScreenBoundary resetKey="sign-in" backLabel="Back to sign-in">
          <SignIn />
        </ScreenBoundary>,
      ),
    );
    expect(text(".screen-failed a")).toBe("Back to sign-in");
    fail = false;
    act(() => container.querySelector<HTMLAnchorElement>(".screen-failed a")?.click());
    expect(text(".sign-in-stand-in")).toBe("Sign in");
  });
});
