// One pointer dragging something in an editor: the press that starts the drag, the moves of that
// pointer only, and its release or cancel. What a drag does with the moves stays with the editor.

import { useRef, type PointerEvent } from "react";

export interface PointerDragMove<S> {
  /** What the press recorded. */
  state: S;
  /** The pointer's travel since the press, in CSS pixels. */
  dx: number;
  dy: number;
}

export interface PointerDragOptions<S> {
  onMove: (move: PointerDragMove<S>, event: PointerEvent<Element>) => void;
  /** The drag's pointer went up or was cancelled. */
  onEnd?: (state: S, event: PointerEvent<Element>) => void;
  /** A press of any mouse button starts a drag, not only the primary one. */
  anyButton?: boolean;
}

export interface PointerDragHandlers {
  onPointerMove: (event: PointerEvent<Element>) => void;
  onPointerUp: (event: PointerEvent<Element>) => void;
  onPointerCancel: (event: PointerEvent<Element>) => void;
}

export interface PointerDrag<S> {
  /**
   * Starts a drag from a press and captures its pointer, so that its moves reach the pressed
   * element wherever they go; false when the press's button does not drag. A new press takes
   * over from a drag under way.
   */
  begin: (event: PointerEvent<Element>, state: S) => boolean;
  /** The state of the drag under way, if any. */
  active: () => S | null;
  /** Forgets the drag under way without ending it; its state, if there was one. */
  cancel: () => S | null;
  /** For every element a drag begins on. */
  handlers: PointerDragHandlers;
}

interface Under<S> {
  state: S;
  pointer: number;
  x: number;
  y: number;
}

export function usePointerDrag<S>({ onMove, onEnd, anyButton = false }: PointerDragOptions<S>): PointerDrag<S> {
  const under = useRef<Under<S> | null>(null);
  const own = (event: PointerEvent<Element>) => (under.current?.pointer === event.pointerId ? under.current : null);
  const end = (event: PointerEvent<Element>) => {
    const drag = own(event);
    if (!drag) return;
    under.current = null;
    onEnd?.(drag.state, event);
  };
  return {
    begin: (event, state) => {
      if (!anyButton && event.button !== 0) return false;
      event.currentTarget.setPointerCapture?.(event.pointerId);
      under.current = { state, pointer: event.pointerId, x: event.clientX, y: event.clientY };
      return true;
    },
    active: () => under.current?.state ?? null,
    cancel: () => {
      const state = under.current?.state ?? null;
      under.current = null;
      return state;
    },
    handlers: {
      onPointerMove: (event) => {
        const drag = own(event);
        if (drag) onMove({ state: drag.state, dx: event.clientX - drag.x, dy: event.clientY - drag.y }, event);
      },
      onPointerUp: end,
      onPointerCancel: end,
    },
  };
}
