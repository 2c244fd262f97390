// @vitest-environment happy-dom
import { act, type ReactElement } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { usePointerDrag, type PointerDrag } from "./use-pointer-drag";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

type Step =
  | ["down" | "move" | "up" | "cancel", { id: number; x?: number; y?: number; button?: number }]
  | ["forget"];

/** Plays pointer events on one element and returns what the drag reported. */
function play(steps: Step[], anyButton = false): string[] {
  const seen: string[] = [];
  let drag: PointerDrag<string> | undefined;
  function Handle(): ReactElement {
    drag = usePointerDrag<string>({
      anyButton,
      onMove: ({ state, dx, dy }) => seen.push(`move ${state} ${dx},${dy}`),
      onEnd: (state) => seen.push(`end ${state}`),
    });
    return <span data-handle onPointerDown={(event) => seen.push(drag!.begin(event, `p${event.pointerId}`) ? "begun" : "refused")} {...drag.handlers} />;
  }
  const container = document.createElement("div");
  document.body.appendChild(container);
  const root = createRoot(container);
  act(() => root.render(<Handle />));
  const handle = container.querySelector("[data-handle]")!;
  const type = { down: "pointerdown", move: "pointermove", up: "pointerup", cancel: "pointercancel" } as const;
  for (const step of steps) {
    if (step[0] === "forget") {
      seen.push(`forgot ${drag!.cancel()}`);
      continue;
    }
    const [kind, { id, x = 0, y = 0, button = 0 }] = step;
    act(() => {
      handle.dispatchEvent(new PointerEvent(type[kind], { bubbles: true, pointerId: id, clientX: x, clientY: y, button }));
    });
  }
  act(() => root.unmount());
  container.remove();
  return seen;
}

describe("usePointerDrag", () => {
  it.each<[string, Step[], string[], boolean?]>([
    ["moves report the travel since the press, until the release",
      [["down", { id: 1, x: 10, y: 20 }], ["move", { id: 1, x: 15, y: 27 }], ["move", { id: 1, x: 4, y: 20 }], ["up", { id: 1 }], ["move", { id: 1, x: 50 }]],
      ["begun", "move p1 5,7", "move p1 -6,0", "end p1"]],
    ["another pointer's moves and release are not the drag's",
      [["down", { id: 1 }], ["move", { id: 2, x: 9 }], ["up", { id: 2 }], ["move", { id: 1, x: 3 }]],
      ["begun", "move p1 3,0"]],
    ["a cancelled pointer ends the drag",
      [["down", { id: 1 }], ["cancel", { id: 1 }], ["move", { id: 1, x: 3 }]],
      ["begun", "end p1"]],
    ["a secondary or middle button does not drag",
      [["down", { id: 1, button: 2 }], ["down", { id: 1, button: 1 }], ["move", { id: 1, x: 3 }]],
      ["refused", "refused"]],
    ["with any button, the secondary one drags too",
      [["down", { id: 1, button: 2 }], ["move", { id: 1, x: 3 }]],
      ["begun", "move p1 3,0"], true],
    ["a new press takes over from the drag under way",
      [["down", { id: 1 }], ["down", { id: 2, x: 5 }], ["move", { id: 1, x: 9 }], ["move", { id: 2, x: 6 }]],
      ["begun", "begun", "move p2 1,0"]],
    ["a forgotten drag gives back its state and does not end",
      [["down", { id: 1 }], ["forget"], ["move", { id: 1, x: 3 }], ["up", { id: 1 }], ["forget"]],
      ["begun", "forgot p1", "forgot null"]],
  ])("%s", (_name, steps, expected, anyButton) => {
    expect(play(steps, anyButton)).toEqual(expected);
  });
});
