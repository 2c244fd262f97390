// Sign PDF's movable box: a signature or date line on the shown page, moved by dragging it or with
// the arrow keys, resized from its corner or with plus and minus, and turned by its round handle.

import { useId, useLayoutEffect, useRef, type KeyboardEvent, type PointerEvent as ReactPointerEvent, type ReactElement } from "react";
import { usePointerDrag } from "../../toolkit/use-pointer-drag";
import { FOCUS_RING_CLASSES } from "../../toolkit/settings-fields";
import { clampBox, type PlacementBox } from "../pdf-tools-sign";
import { keyedBox, movedBox, pointerAngle, resizedBox, type BoxFrame, type PageView } from "./sign-pdf-geometry";
import type { PageSize } from "../../documents/opened-pdf";

// What a press recorded: the box or the angle to go on from, and to put back when given up.
type Drag = { kind: "move" | "resize"; box: PlacementBox } | { kind: "turn"; angle: number };

export function MovableBox({ label, box, angle, aspect, followsContent = false, view, size, disabled, onChange, onTurn, children }: {
  label: string;
  box: PlacementBox;
  angle: number;
  aspect?: number;
  followsContent?: boolean;
  view: PageView;
  size: PageSize;
  disabled: boolean;
  onChange: (box: PlacementBox) => void;
  onTurn?: (angle: number) => void;
  children: ReactElement;
}): ReactElement {
  const element = useRef<HTMLDivElement | null>(null);
  const descriptionId = useId();
  const frame: BoxFrame = { view, pageAspect: size.w / size.h, angle, aspect };

  // A box following its content takes the width it was drawn with.
  useLayoutEffect(() => {
    if (!followsContent || !element.current || view.width === 0) return;
    // Compared after clamping: a text narrower than the smallest box would never settle.
    const next = clampBox({ ...box, w: element.current.offsetWidth / view.width }, angle, frame.pageAspect);
    if (Math.abs(next.w - box.w) > 0.002) onChange(next);
  });

  const drag = usePointerDrag<Drag>({
    onMove: ({ state, dx, dy }, event) => {
      event.stopPropagation();
      if (state.kind === "turn") {
        const rect = element.current?.parentElement?.getBoundingClientRect();
        if (!rect) return;
        const centre = { x: rect.left + (box.x + box.w / 2) * view.width, y: rect.top + (box.y + box.h / 2) * view.height };
        onTurn?.(pointerAngle(centre, { x: event.clientX, y: event.clientY }, event.shiftKey));
      } else if (state.kind === "move") {
        onChange(movedBox(state.box, dx, dy, frame));
      } else {
        onChange(resizedBox(state.box, dx, dy, event.shiftKey && !followsContent, frame));
      }
    },
  });
  const start = (kind: Drag["kind"]) => (event: ReactPointerEvent<HTMLElement>) => {
    if (disabled) return;
    event.stopPropagation();
    const was = drag.cancel();
    if (was) {
      // A second finger: give up the drag and put things back.
      if (was.kind === "turn") onTurn?.(was.angle);
      else onChange(was.box);
      return;
    }
    if (drag.begin(event, kind === "turn" ? { kind, angle } : { kind, box })) event.preventDefault();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (disabled || event.altKey || event.ctrlKey || event.metaKey) return;
    const keyed = keyedBox(box, event.key, event.shiftKey, size, frame, onTurn !== undefined);
    if (!keyed) return;
    event.preventDefault();
    if (keyed.box) onChange(keyed.box);
    if (keyed.angle !== undefined) onTurn?.(keyed.angle);
    requestAnimationFrame(() => element.current?.scrollIntoView({ block: "nearest", inline: "nearest" }));
  };

  const name = `${label}, ${Math.round(box.x * size.w)} points from the left, ${Math.round(box.y * size.h)} points from the top` +
    (onTurn ? `, turned ${angle} degrees` : "");
  const description = "Arrow keys move it by 1 point, Shift with an arrow by 10 points. Plus and minus resize it." +
    (aspect ? " Hold Shift while dragging the corner to stretch it." : "") +
    (onTurn ? " The left and right square bracket keys turn it by 1 degree, with Shift by 15 degrees." : "");
  return (
    <div ref={element} className={`sign-box ${FOCUS_RING_CLASSES}${followsContent ? " sign-box-content" : ""}`}
      data-label={label} tabIndex={disabled ? -1 : 0} role="group" aria-roledescription="movable box" aria-label={name}
      aria-describedby={descriptionId} onKeyDown={onKeyDown}
      onPointerDown={start("move")} {...drag.handlers}
      style={{
        left: `${box.x * 100}%`, top: `${box.y * 100}%`, height: `${box.h * 100}%`,
        ...(followsContent ? {} : { width: `${box.w * 100}%` }),
        transform: `rotate(${angle}deg)`,
      }}>
      {children}
      <span id={descriptionId} hidden>{description}</span>
      {!disabled && (
        <span className="sign-box-corner" aria-hidden="true"
          onPointerDown={start("resize")} {...drag.handlers} />
      )}
      {!disabled && onTurn && (
        <span className="sign-box-turn" aria-hidden="true"
          onPointerDown={start("turn")} {...drag.handlers} />
      )}
    </div>
  );
}
