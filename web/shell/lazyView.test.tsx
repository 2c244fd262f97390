// @vitest-environment happy-dom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { lazyView } from "./lazyView";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function Greeting({ name }: { name: string }) {
  return <p>Hello {name}</p>;
}

describe("lazyView", () => {
  it("loads once for every caller and draws the view when it arrives", async () => {
    const importView = vi.fn(() => Promise.resolve(Greeting));
    const view = lazyView(importView);
    function Host() {
      const Loaded = view.useView();
      return Loaded ? <Loaded name="Ada" /> : <p>empty</p>;
    }
    const container = document.createElement("div");
    const root = createRoot(container);
    act(() => root.render(<Host />));
    expect(container.textContent).toBe("empty");
    await act(() => Promise.all([view.load(), view.load()]));
    expect(container.textContent).toBe("Hello Ada");
    expect(importView).toHaveBeenCalledTimes(1);
    act(() => root.unmount());
  });

  it("tries a failed load again on the next call", async () => {
    const importView = vi.fn().mockRejectedValueOnce(new Error("gone")).mockResolvedValueOnce(Greeting);
    const view = lazyView(importView);
    await expect(view.load()).rejects.toThrow("gone");
    await expect(view.load()).resolves.toBe(Greeting);
    expect(importView).toHaveBeenCalledTimes(2);
  });
});
