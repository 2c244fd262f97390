// @vitest-environment happy-dom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, test } from "vitest";
import { PdfPasswordForm, type PasswordEntry } from "./pdf-password-form";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function mount(entry: PasswordEntry, wrong: boolean) {
  const container = document.createElement("div");
  document.body.append(container);
  const root = createRoot(container);
  act(() =>
    root.render(
      <PdfPasswordForm
        entry={entry}
        wrong={wrong}
        label="Password"
        hint="Stays on this device."
        wrongText="Wrong."
        classes={{ root: "box", wrong: "bad", hint: "hint" }}
      />,
    ),
  );
  const input = container.querySelector("input")!;
  const type = (text: string) =>
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
  const send = () => act(() => container.querySelector("form")?.requestSubmit());
  return { container, type, send, unmount: () => act(() => root.unmount()) };
}

describe("the password form", () => {
  test.each([
    // [typed, what the page hears]
    ["", []],
    ["secret", ["secret"]],
  ])("sent with %j, the page hears %j", (typed, heard) => {
    const sent: string[] = [];
    const form = mount({ kind: "submit", button: "Open", onSubmit: (password) => sent.push(password) }, false);
    if (typed !== "") form.type(typed);
    form.send();
    expect(sent).toEqual(heard);
    form.unmount();
  });

  test("a live field is no form: each change goes to the page as it is typed", () => {
    const changes: string[] = [];
    const form = mount({ kind: "live", value: "", onChange: (password) => changes.push(password) }, false);
    expect(form.container.querySelector("form")).toBeNull();
    form.type("se");
    expect(changes).toEqual(["se"]);
    form.unmount();
  });

  test.each([
    [false, "hint", "Stays on this device."],
    [true, "bad", "Wrong."],
  ])("wrong %s: the line under the field is the %s", (wrong, className, line) => {
    const form = mount({ kind: "submit", button: "Open", onSubmit: () => undefined }, wrong);
    const lines = [...form.container.querySelectorAll("p")].map((p) => [p.className, p.textContent]);
    expect(lines).toEqual([[className, line]]);
    expect(form.container.querySelector("input")!.getAttribute("aria-invalid")).toBe(wrong ? "true" : null);
    form.unmount();
  });
});
