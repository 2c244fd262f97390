// @vitest-environment happy-dom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { digitsOnly, NumberField, settledText, useFieldValidity } from "./number-field";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("number field rules", () => {
  it("keeps digits, settles invalid text into range and restores an empty one", () => {
    expect(digitsOnly("12a3")).toBe("123");
    expect([settledText("0", 5, 1, 10), settledText("99", 5, 1, 10), settledText("", 5, 1, 10), settledText("7", 5, 1, 10)]).toEqual([
      "1", "10", "5", "7",
    ]);
  });

  it("typing 0 commits nothing and shows the hint; leaving commits 1; the reason reaches the editor", () => {
    const commits: number[] = [];
    let reason: string | null = "unset";
    function Editor() {
      const validity = useFieldValidity();
      reason = validity.reason;
      return <NumberField label="Rows" value={3} min={1} max={10} onCommit={(v) => commits.push(v)} onValidity={validity.report("rows")} />;
    }
    const container = document.createElement("div");
    document.body.appendChild(container);
    const root = createRoot(container);
    act(() => root.render(<Editor />));
    const input = container.querySelector("input")!;
    const type = (text: string) => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      setter.call(input, text);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    };
    act(() => input.focus());
    act(() => type("0"));
    expect(commits).toEqual([]);
    expect(container.textContent).toContain("Enter 1 to 10.");
    expect(reason).toBe("Rows: enter 1 to 10.");
    act(() => input.blur());
    expect(commits).toEqual([1]);
    act(() => input.focus());
    act(() => type("7"));
    expect(commits).toEqual([1, 7]);
    act(() => root.unmount());
    container.remove();
  });

  it("a field focused and left without typing follows its value meanwhile and commits nothing", () => {
    const commits: number[] = [];
    const container = document.body.appendChild(document.createElement("div"));
    const root = createRoot(container);
    const show = (value: number) => root.render(<NumberField label="Height" value={value} min={1} max={100} onCommit={(v) => commits.push(v)} />);
    act(() => show(9));
    const input = container.querySelector("input")!;
    act(() => input.focus());
    act(() => show(15));
    expect(input.value).toBe("15");
    act(() => input.blur());
    expect(commits).toEqual([]);
    act(() => root.unmount());
    container.remove();
  });
});
