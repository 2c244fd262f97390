// @vitest-environment happy-dom
// own-modules: it replaces globals.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import {
  cameraErrorMessage,
  cameraFileName,
  FIRST_CHECK_MS,
  NEXT_CHECK_MS,
  startDetectionLoop,
} from "./camera-capture";
import { copyButtonName, CopyButton, segmentAfterKey, SegmentedControl } from "./editor-controls";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function fakeTimers() {
  const queue: { run: () => void; at: number; id: number }[] = [];
  let now = 0;
  let ids = 0;
  return {
    set: (run: () => void, ms: number) => {
      queue.push({ run, at: now + ms, id: ++ids });
      return ids;
    },
    clear: (id: unknown) => {
      const i = queue.findIndex((t) => t.id === id);
      if (i >= 0) queue.splice(i, 1);
    },
    /** Runs the next timer and lets its promises settle; returns its due time. */
    async next(): Promise<number | undefined> {
      queue.sort((a, b) => a.at - b.at);
      const timer = queue.shift();
      if (!timer) return undefined;
      now = timer.at;
      timer.run();
      for (let i = 0; i < 10; i++) await Promise.resolve();
      return timer.at;
    },
    pending: () => queue.length,
  };
}

describe("detection loop", () => {
  const frame = {} as HTMLCanvasElement;
  const photo = new File(["x"], "qr.jpg");

  it("a detection at the first check, 300 ms after going live, hands over exactly one photo", async () => {
    const timers = fakeTimers();
    const found = vi.fn();
    startDetectionLoop({ frame: () => frame, detect: async () => true, grab: async () => photo, found, timers });
    expect(await timers.next()).toBe(FIRST_CHECK_MS);
    expect(found).toHaveBeenCalledTimes(1);
    expect(found).toHaveBeenCalledWith(photo);
    expect(timers.pending()).toBe(0);
  });

  it("checks again 250 ms after each check ends, through missing frames and failures", async () => {
    const timers = fakeTimers();
    const answers = ["fail", false, true];
    let call = 0;
    const detect = vi.fn(async () => {
      const answer = answers[call++];
      if (answer === "fail") throw new Error("detector broke");
      return answer === true;
    });
    const found = vi.fn();
    let frames = 0;
    startDetectionLoop({ frame: () => (frames++ === 0 ? undefined : frame), detect, grab: async () => photo, found, timers });
    const times: (number | undefined)[] = [];
    for (let i = 0; i < 4; i++) times.push(await timers.next());
    expect(times).toEqual([300, 300 + NEXT_CHECK_MS, 300 + 2 * NEXT_CHECK_MS, 300 + 3 * NEXT_CHECK_MS]);
    expect(detect).toHaveBeenCalledTimes(3);
    expect(found).toHaveBeenCalledTimes(1);
  });

  it("stopping ends the checks; a detection whose grab finds no frame goes on", async () => {
    const timers = fakeTimers();
    const found = vi.fn();
    const stop = startDetectionLoop({ frame: () => frame, detect: async () => true, grab: async () => undefined, found, timers });
    await timers.next();
    expect(timers.pending()).toBe(1);
    stop();
    expect(timers.pending()).toBe(0);
    expect(found).not.toHaveBeenCalled();
  });
});

describe("camera texts", () => {
  it.each([
    ["NotAllowedError", "Camera access was blocked. Allow camera access for this site in your browser settings, or add a photo instead."],
    ["SecurityError", "Camera access was blocked. Allow camera access for this site in your browser settings, or add a photo instead."],
    ["NotFoundError", "No camera was found on this device. Add a photo instead."],
    ["OverconstrainedError", "No camera was found on this device. Add a photo instead."],
    ["NotReadableError", "The camera is in use by another app. Close it, then try again, or add a photo instead."],
    ["AbortError", "The camera couldn't start. Add a photo instead."],
  ])("%s", (name, message) => expect(cameraErrorMessage(new DOMException("x", name))).toBe(message));

  it("names photos by prefix and local time", () => {
    expect(cameraFileName("scan", new Date(2026, 1, 3, 9, 5, 7))).toBe("scan-20260203-090507.jpg");
  });
});

describe("small controls", () => {
  it("arrow keys wrap around", () => {
    expect([segmentAfterKey(0, "ArrowLeft", 3), segmentAfterKey(2, "ArrowRight", 3), segmentAfterKey(1, "ArrowUp", 3)]).toEqual([2, 0, 0]);
    expect(segmentAfterKey(0, "Enter", 3)).toBeUndefined();
  });

  it("a segmented control with an unknown value marks the first option, and Left selects the last", () => {
    const container = document.createElement("div");
    const onChange = vi.fn();
    const root = createRoot(container);
    const options = [
      { value: "a", label: "A" },
      { value: "b", label: "B" },
      { value: "c", label: "C" },
    ];
    act(() => root.render(<SegmentedControl label="Mode" options={options} value="zzz" onChange={onChange} />));
    const radios = [...container.querySelectorAll('[role="radio"]')];
    expect(radios.map((r) => [r.getAttribute("aria-checked"), r.getAttribute("tabindex")])).toEqual([
      ["true", "0"],
      ["false", "-1"],
      ["false", "-1"],
    ]);
    act(() => radios[0]!.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowLeft", bubbles: true })));
    expect(onChange).toHaveBeenCalledWith("c");
    act(() => root.unmount());
  });

  it("copy buttons are named by label and what", () => {
    expect(copyButtonName("Copy", "password")).toBe("Copy password");
    expect(copyButtonName("Copy link", "link")).toBe("Copy link");
  });

  it("a copy shows its result and announces it", async () => {
    vi.useFakeTimers();
    Object.defineProperty(navigator, "clipboard", { value: { writeText: vi.fn(async () => undefined) }, configurable: true });
    const container = document.createElement("div");
    const root = createRoot(container);
    act(() => root.render(<CopyButton text="secret" what="password" />));
    const button = container.querySelector("button")!;
    expect(button.getAttribute("aria-label")).toBe("Copy password");
    await act(async () => button.click());
    expect(button.textContent).toBe("Copied");
    expect(container.textContent).toContain("password copied to the clipboard.");
    act(() => vi.advanceTimersByTime(2500));
    expect(button.textContent).toBe("Copy");
    act(() => root.unmount());
    vi.useRealTimers();
  });
});
