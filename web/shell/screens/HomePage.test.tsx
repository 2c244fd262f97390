// @vitest-environment happy-dom
// own-modules: it mocks modules.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../../host/analytics", () => ({ trackEvent: vi.fn() }));

import { trackEvent } from "../../host/analytics";
import { HomePage } from "./HomePage";
import { getPrefs, setPrefs } from "../../host/prefs";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let container: HTMLElement;

beforeEach(() => {
  container = document.createElement("div");
  document.body.appendChild(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.mocked(trackEvent).mockClear();
});

const render = () => act(() => root.render(<HomePage />));
const button = (text: string) =>
  [...container.querySelectorAll("button")].find((b) => b.textContent?.trim() === text) as HTMLButtonElement;

function drag(type: string, target: Element, dataTransfer: DataTransfer): Event {
  const event = new Event(type, { bubbles: true, cancelable: true });
  Object.defineProperty(event, "dataTransfer", { value: dataTransfer });
  act(() => {
    target.dispatchEvent(event);
  });
  return event;
}

describe("HomePage", () => {
  it("sends the opt-in, then this launch's app_open, when the user agrees; the card goes", () => {
    setPrefs({ analytics: null });
    render();
    act(() => button("Share statistics").click());
    expect(getPrefs().analytics).toBe("on");
    expect(vi.mocked(trackEvent).mock.calls).toEqual([["analytics_opt_in"], ["app_open"]]);
    expect(container.querySelector(".consent-card")).toBeNull();
  });

  it("declining sends nothing", () => {
    setPrefs({ analytics: null });
    render();
    act(() => button("No thanks").click());
    expect(getPrefs().analytics).toBe("off");
    expect(trackEvent).not.toHaveBeenCalled();
    expect(container.querySelector(".consent-card")).toBeNull();
  });

  it("takes a drag that lists only text/uri-list, and the files of its drop", () => {
    render();
    const zone = container.querySelector(".home-drop")!;
    const uris = new DataTransfer();
    uris.setData("text/uri-list", "file:///tmp/a.pdf");
    expect(drag("dragover", zone, uris).defaultPrevented).toBe(true);
    expect(zone.classList.contains("is-over")).toBe(true);

    const empty = new DataTransfer();
    expect(drag("drop", zone, empty).defaultPrevented).toBe(true);
    expect(container.querySelector(".home-drop")).not.toBeNull();

    const files = new DataTransfer();
    files.items.add(new File(["%PDF"], "a.pdf"));
    drag("drop", container.querySelector(".home-drop")!, files);
    expect(container.querySelector(".home-picked-name")?.textContent).toBe("a.pdf");
    expect(container.querySelector(".home-suggestion.is-best")?.getAttribute("data-tool")).toBe("merge-pdf");
  });
});
