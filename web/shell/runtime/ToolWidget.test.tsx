// @vitest-environment happy-dom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { findTool } from "./catalogue";
import { handOffFiles } from "./handoff";
import { toolView } from "./toolPageView";
import { ToolWidget } from "./ToolWidget";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let container: HTMLElement;

const names = () => [...container.querySelectorAll(".file-row-name")].map((e) => e.textContent);
const webp = (name: string) => new File(["x"], name, { type: "image/webp" });

function show(slug: string) {
  act(() => root.render(<ToolWidget tool={toolView(findTool(slug)!)} />));
}

beforeEach(() => {
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

describe("ToolWidget", () => {
  it("takes the files handed over for its tool when shown, and on later hand-offs", () => {
    handOffFiles("webp-to-jpg", [webp("first.webp")]);
    show("webp-to-jpg");
    expect(names()).toEqual(["first.webp"]);
    act(() => handOffFiles("heic-to-jpg", [new File(["x"], "other.heic")]));
    expect(names()).toEqual(["first.webp"]);
    act(() => handOffFiles("webp-to-jpg", [webp("second.webp")]));
    expect(names()).toEqual(["first.webp", "second.webp"]);
  });

  it("moves the focus to the next remove button, then to the drop zone's input", () => {
    handOffFiles("webp-to-jpg", [webp("a.webp"), webp("b.webp")]);
    show("webp-to-jpg");
    const remove = (name: string) => container.querySelector<HTMLButtonElement>(`button[aria-label="Remove ${name}"]`)!;
    act(() => remove("a.webp").click());
    expect(document.activeElement).toBe(remove("b.webp"));
    act(() => remove("b.webp").click());
    expect(container.querySelector(".tool-widget")?.getAttribute("data-state")).toBe("idle");
    expect(document.activeElement).toBe(container.querySelector(".tool-drop input[type=file]"));
  });

  it("takes text dropped on the text box as a paste: at the caret, a long one shown by its start", () => {
    show("base64-encoder-decoder");
    const area = () => container.querySelector<HTMLTextAreaElement>(".text-entry textarea")!;
    const drop = (text: string, types = ["text/plain"]) => {
      const data = { types, files: [], dropEffect: "none", getData: (type: string) => (type === "text/plain" ? text : "") };
      const over = new Event("dragover", { bubbles: true, cancelable: true });
      const dropped = new Event("drop", { bubbles: true, cancelable: true });
      Object.assign(over, { dataTransfer: data });
      Object.assign(dropped, { dataTransfer: data });
      act(() => {
        area().dispatchEvent(over);
        area().dispatchEvent(dropped);
      });
      return [over.defaultPrevented, dropped.defaultPrevented];
    };
    expect(drop("abc")).toEqual([true, true]);
    expect(area().value).toBe("abc");
    area().setSelectionRange(1, 2);
    drop("XY");
    expect(area().value).toBe("aXYc");
    // A file drag whose files were all left out adds no text.
    drop("file:///tmp/a.pdf", ["text/uri-list", "text/plain"]);
    expect(area().value).toBe("aXYc");
    area().setSelectionRange(0, 4);
    drop("Q".repeat(300_000));
    expect(area().readOnly).toBe(true);
    expect(area().value).toBe("Q".repeat(2000) + "…");
    expect(container.querySelector(".text-entry-note")?.textContent).toContain("Showing the first 2,000 of 300,000 characters.");
    // A box that shows only the start of its text takes no drop.
    expect(drop("more")).toEqual([false, false]);
  });

  it("takes files dragged from a file manager onto the text box as the drop zone takes them", () => {
    // A URI list alone, and a URI list with its text, as file managers offer them.
    for (const types of [["text/uri-list"], ["text/uri-list", "text/plain"]]) {
      show("base64-encoder-decoder");
      const area = container.querySelector<HTMLTextAreaElement>(".text-entry textarea")!;
      const file = new File(["hello"], "notes.txt", { type: "text/plain" });
      const data = { types, files: [file], dropEffect: "none", getData: (type: string) => (type === "text/plain" ? "file:///tmp/notes.txt" : "") };
      const over = new Event("dragover", { bubbles: true, cancelable: true });
      const dropped = new Event("drop", { bubbles: true, cancelable: true });
      Object.assign(over, { dataTransfer: data });
      Object.assign(dropped, { dataTransfer: data });
      act(() => {
        area.dispatchEvent(over);
        area.dispatchEvent(dropped);
      });
      expect([over.defaultPrevented, dropped.defaultPrevented], types.join()).toEqual([true, true]);
      expect(names(), types.join()).toEqual(["notes.txt"]);
      expect(container.querySelector(".tool-widget")?.getAttribute("data-state")).toBe("ready");
      act(() => root.unmount());
      root = createRoot(container);
    }
  });
});

