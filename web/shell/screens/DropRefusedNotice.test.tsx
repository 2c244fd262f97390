// @vitest-environment happy-dom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, expect, it } from "vitest";

import { DROP_REFUSED_EVENT } from "../runtime/fileDrop";
import { DropRefusedNotice } from "./DropRefusedNotice";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let container: HTMLElement;

beforeEach(() => {
  container = document.createElement("div");
  document.body.appendChild(container);
  root = createRoot(container);
  act(() => root.render(<DropRefusedNotice />));
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

const refuse = (...sentences: string[]) =>
  act(async () => {
    for (const s of sentences) window.dispatchEvent(new CustomEvent(DROP_REFUSED_EVENT, { detail: s }));
    await Promise.resolve();
  });
const shown = () => container.querySelector(".drop-refused-text")?.textContent ?? null;

it("shows every file one drop left out, and only the latest drop's", async () => {
  expect(shown()).toBeNull();
  await refuse("a.img is over 2 GB, the largest file Vorn takes, so it was left out.", "b could not be read, so it was left out.");
  expect(shown()).toBe(
    "a.img is over 2 GB, the largest file Vorn takes, so it was left out. b could not be read, so it was left out.",
  );
  await refuse("c is not a file, so it was left out.");
  expect(shown()).toBe("c is not a file, so it was left out.");
  act(() => (container.querySelector("button[aria-label=Dismiss]") as HTMLButtonElement).click());
  expect(shown()).toBeNull();
});
