// @vitest-environment happy-dom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { CheckboxField, SegmentedControl, SettingsFieldset } from "./settings-fields";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function mount(element: React.ReactElement): HTMLElement {
  const host = document.createElement("div");
  document.body.append(host);
  act(() => createRoot(host).render(element));
  return host;
}

describe("utilities controls", () => {
  it("a checkbox's label text toggles it once, and its hint describes it", () => {
    const onChange = vi.fn();
    const host = mount(<CheckboxField label="Wrap lines" checked={false} onChange={onChange} hint="At 76 characters" />);
    const label = host.querySelector(".utilities-checkbox-label") as HTMLElement;
    act(() => label.click());
    expect(onChange.mock.calls).toEqual([[true]]);
    const box = host.querySelector("input") as HTMLInputElement;
    const hint = host.querySelector(`#${CSS.escape(box.getAttribute("aria-describedby") ?? "")}`);
    expect(hint?.textContent).toBe("At 76 characters");
  });

  it("a disabled segmented choice ignores arrow keys and clicks", () => {
    const onChange = vi.fn();
    const options = [
      { value: "a", label: "A" },
      { value: "b", label: "B" },
    ] as const;
    const host = mount(<SegmentedControl label="Mode" value="a" options={options} onChange={onChange} disabled />);
    const group = host.querySelector('[role="radiogroup"]') as HTMLElement;
    act(() => {
      group.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true }));
      (host.querySelectorAll("button")[1] as HTMLButtonElement).click();
    });
    expect(onChange).not.toHaveBeenCalled();
  });

  it("a fieldset names its group for assistive technology without a visible heading", () => {
    const host = mount(
      <SettingsFieldset label="Output">
        <span>child</span>
      </SettingsFieldset>,
    );
    const legend = host.querySelector("fieldset > legend") as HTMLElement;
    expect(legend.textContent).toBe("Output");
    expect(legend.className).toBe("sr-only");
  });
});
