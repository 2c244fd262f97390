// @vitest-environment happy-dom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AppShell, preloadScreens } from "./AppShell";
import { setHash } from "../testing/fixtures";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let container: HTMLElement;

function search(): HTMLInputElement {
  const input = container.querySelector<HTMLInputElement>('input[type="search"]');
  if (!input) throw new Error("no search field");
  return input;
}

function type(text: string) {
  const input = search();
  act(() => {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set;
    setter?.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

function press(target: EventTarget, key: string, init: KeyboardEventInit = {}) {
  act(() => {
    target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }));
  });
}

const rowNames = () => [...container.querySelectorAll(".tool-row-name")].map((e) => e.textContent);

beforeEach(() => {
  location.hash = "";
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  act(() => root.render(<AppShell />));
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

describe("AppShell", () => {
  it("shows the sidebar with 34 tools under 5 categories, online tools marked, Home current", () => {
    expect([...container.querySelectorAll(".tool-group-head")].map((e) => e.textContent)).toEqual([
      "Smart Scan",
      "Conversion",
      "PDF Tools",
      "Image Tools",
      "Utilities",
    ]);
    expect(rowNames()).toHaveLength(34);
    expect(container.querySelectorAll(".tool-row-online")).toHaveLength(9);
    expect(container.querySelector('a[aria-current="page"]')?.textContent).toBe("Home");
    expect(container.querySelector(".app-shell")?.getAttribute("data-screen")).toBe("home");
    expect(container.querySelector('img[alt="Vorn"]')?.getAttribute("src")).toBe("/images/vorn-logo-light-90.webp");
    expect(container.querySelector(".search-key")?.textContent).toBe("Ctrl+K");
  });

  it.each([
    ["#/settings", "settings"],
    ["#/about", "about"],
    ["#/pdf-tools/merge-pdf/", "tool"],
    ["#/anything/merge-pdf", "tool"],
    ["#/settings/", "home"],
    ["#/nowhere", "home"],
  ])("%s shows %s", (hash, screen) => {
    setHash(hash);
    expect(container.querySelector(".app-shell")?.getAttribute("data-screen")).toBe(screen);
  });

  it("marks the route's tool row and the Settings link as current", () => {
    setHash("#/pdf-tools/merge-pdf/");
    expect(container.querySelector('.tool-row[aria-current="page"]')?.getAttribute("data-tool")).toBe("merge-pdf");
    setHash("#/settings");
    expect(container.querySelector('.chip-link[aria-current="page"]')?.getAttribute("aria-label")).toBe("Settings");
  });

  it("focuses the search with Ctrl+K, filters, opens the first tool with Enter and empties the field", () => {
    press(window, "k", { ctrlKey: true });
    expect(document.activeElement).toBe(search());
    type("heic jpg");
    expect(rowNames()).toEqual(["HEIC to JPG"]);
    expect(container.querySelector(".home-row")).toBeNull();
    press(search(), "Enter");
    expect(location.hash).toBe("#/conversion/heic-to-jpg/");
    expect(search().value).toBe("");
  });

  it("hides the Home row for a field of spaces and shows the no-match line", () => {
    type("   ");
    expect(container.querySelector(".home-row")).toBeNull();
    expect(rowNames()).toHaveLength(34);
    type(" smart ");
    expect(container.querySelector(".tool-list-empty")?.textContent).toBe("No tool matches “smart”.");
  });

  it("empties the field and drops the focus with Escape", () => {
    press(window, "k", { ctrlKey: true });
    type("pdf");
    press(search(), "Escape");
    expect(search().value).toBe("");
    expect(document.activeElement).not.toBe(search());
  });

  it("leaves Ctrl+Shift+K alone", () => {
    press(window, "K", { ctrlKey: true, shiftKey: true });
    expect(document.activeElement).not.toBe(search());
  });

  it("Ctrl+O on Home asks Home for its picker, on About goes Home first", async () => {
    const opened = vi.fn();
    window.addEventListener("vorn:open-files", opened);
    const picker = container.querySelector<HTMLInputElement>('[data-testid="home-file-input"]');
    const click = vi.spyOn(picker as HTMLInputElement, "click").mockImplementation(() => undefined);
    press(window, "o", { ctrlKey: true });
    expect(opened).toHaveBeenCalledTimes(1);
    expect(click).toHaveBeenCalledTimes(1);
    setHash("#/about");
    press(window, "o", { ctrlKey: true });
    expect(location.hash).toBe("#/");
    await act(() => new Promise((resolve) => setTimeout(resolve, 80)));
    expect(opened).toHaveBeenCalledTimes(2);
    window.removeEventListener("vorn:open-files", opened);
  });

  it("Ctrl+O on a tool page clicks the tool card's file input", async () => {
    setHash("#/pdf-tools/merge-pdf/");
    // the tool page's chunk, asked for by the route, arrives
    await act(() => preloadScreens());
    const input = container.querySelector<HTMLInputElement>('.d-tool-card input[type="file"]');
    const click = vi.spyOn(input as HTMLInputElement, "click").mockImplementation(() => undefined);
    press(window, "o", { ctrlKey: true });
    expect(click).toHaveBeenCalledTimes(1);
    expect(location.hash).toBe("#/pdf-tools/merge-pdf/");
  });

  it("shows the Online pill and ? without an e-mail", () => {
    expect(container.querySelector(".status-pill")?.textContent).toBe("Online");
    expect(container.querySelector(".account-chip-avatar")?.textContent).toBe("?");
  });
});
