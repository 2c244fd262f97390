// The corner editor of the scan tools: the photo with the page's four corners as handles that
// a pointer drags or the arrow keys move, and a loupe over the corner being dragged.

import { useRef, useState, type KeyboardEvent, type PointerEvent, type ReactElement } from "react";
import { usePointerDrag } from "../toolkit/use-pointer-drag";
import type { ScanPreview, ScanQuad } from "./scan-pipeline";
import { moveCorner } from "./scan-quad";

export const CORNER_STEP = 0.004;
const CORNER_NAMES = ["Top left", "Top right", "Bottom right", "Bottom left"];

export interface CornerEditorProps {
  preview: ScanPreview;
  quad: ScanQuad;
  disabled: boolean;
  onChange: (quad: number[]) => void;
}

export function CornerEditor({ preview, quad, disabled, onChange }: CornerEditorProps): ReactElement {
  const stage = useRef<HTMLDivElement>(null);
  const [dragging, setDragging] = useState<number | null>(null);
  const move = (corner: number, x: number, y: number) => {
    const next = moveCorner(quad, corner, x, y, preview.width, preview.height);
    if (next) onChange(next);
  };
  const fraction = (event: PointerEvent) => {
    const box = stage.current!.getBoundingClientRect();
    return { x: (event.clientX - box.left) / box.width, y: (event.clientY - box.top) / box.height };
  };
  // The corner keeps its offset from the pointer, so that pressing off its centre does not jump it.
  const drag = usePointerDrag<{ corner: number; offsetX: number; offsetY: number }>({
    anyButton: true,
    onMove: ({ state }, event) => {
      const at = fraction(event);
      move(state.corner, at.x + state.offsetX, at.y + state.offsetY);
    },
  });
  const onPointerDown = (corner: number) => (event: PointerEvent<HTMLButtonElement>) => {
    if (disabled) return;
    event.preventDefault();
    event.currentTarget.focus();
    const at = fraction(event);
    drag.begin(event, { corner, offsetX: quad[2 * corner]! - at.x, offsetY: quad[2 * corner + 1]! - at.y });
    setDragging(corner);
  };
  // Any pointer's release ends the drag and hides the loupe.
  const end = () => {
    drag.cancel();
    setDragging(null);
  };
  const onKeyDown = (corner: number) => (event: KeyboardEvent) => {
    if (disabled) return;
    const step = event.shiftKey ? CORNER_STEP * 10 : CORNER_STEP;
    const delta: Record<string, [number, number]> = {
      ArrowLeft: [-step, 0],
      ArrowRight: [step, 0],
      ArrowUp: [0, -step],
      ArrowDown: [0, step],
    };
    const d = delta[event.key];
    if (!d) return;
    event.preventDefault();
    move(corner, quad[2 * corner]! + d[0], quad[2 * corner + 1]! + d[1]);
  };
  const points = [0, 1, 2, 3].map((i) => `${quad[2 * i]! * 100},${quad[2 * i + 1]! * 100}`).join(" ");
  const aspect = preview.width / preview.height;
  const loupeCorner = dragging ?? -1;
  return (
    <div className="scan-corner-frame">
      <div
        ref={stage}
        className="scan-corner-stage"
        style={{ aspectRatio: `${preview.width} / ${preview.height}`, maxHeight: "min(60vh, 520px)", maxWidth: `min(100%, calc(min(60vh, 520px) * ${aspect}))` }}
      >
        <img src={preview.url} alt="Your photo" className="scan-corner-photo" draggable={false} />
        <svg className="scan-corner-overlay" viewBox="0 0 100 100" preserveAspectRatio="none" aria-hidden="true">
          <path d={`M0,0H100V100H0Z M${points.replace(/ /g, " L")}Z`} fill="rgba(13, 22, 44, 0.45)" fillRule="evenodd" />
          <polygon points={points} fill="none" stroke="var(--primary)" strokeWidth="3" vectorEffect="non-scaling-stroke" />
        </svg>
        {CORNER_NAMES.map((name, i) => (
          <button
            key={name}
            type="button"
            className="scan-corner-handle focus-ring"
            style={{ left: `${quad[2 * i]! * 100}%`, top: `${quad[2 * i + 1]! * 100}%` }}
            aria-label={`${name} corner, ${Math.round(quad[2 * i]! * 100)}% across, ${Math.round(quad[2 * i + 1]! * 100)}% down. Use the arrow keys to move it.`}
            disabled={disabled}
            data-corner={i}
            onPointerDown={onPointerDown(i)}
            onPointerMove={drag.handlers.onPointerMove}
            onPointerUp={end}
            onPointerCancel={end}
            onKeyDown={onKeyDown(i)}
          >
            <span className="scan-corner-dot" />
          </button>
        ))}
        {loupeCorner >= 0 && (
          <div
            className="scan-loupe"
            style={{
              [quad[2 * loupeCorner]! > 0.5 ? "left" : "right"]: "8px",
              backgroundImage: `url("${preview.url}")`,
              backgroundSize: "300% 300%",
              backgroundPosition: `${quad[2 * loupeCorner]! * 100}% ${quad[2 * loupeCorner + 1]! * 100}%`,
            }}
            aria-hidden="true"
          />
        )}
      </div>
    </div>
  );
}