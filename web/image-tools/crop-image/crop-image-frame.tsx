// Crop image's frame over the photo: the veil outside the crop, the frame with its thirds, and the
// handles, moved and resized with the pointer or the arrow keys.

import type { KeyboardEvent, PointerEvent, ReactElement } from "react";
import { usePointerDrag } from "../../toolkit/use-pointer-drag";
import { CROP_HANDLES, dragCropRect, keyCropRect, type DragMode, type Rect } from "./crop-image";

export interface CropStageProps {
  url: string;
  /** The photo's size in pixels. */
  W: number;
  H: number;
  /** The width it is shown at. */
  shownWidth: number;
  rect: Rect | null;
  ratio: number | null;
  disabled: boolean;
  onRect: (rect: Rect) => void;
}

/** What a frame or handle answers: the pointer's drag and the arrow keys, in the photo's pixels. */
function useCropGestures({ W, H, shownWidth, rect, ratio, disabled, onRect }: Omit<CropStageProps, "url">) {
  const scale = W > 0 ? shownWidth / W : 1;
  const active = !disabled && rect !== null;
  const drag = usePointerDrag<{ mode: DragMode; start: Rect }>({
    onMove: ({ state, dx, dy }, event) => {
      if (!active) return;
      event.stopPropagation();
      onRect(dragCropRect(state.start, state.mode, dx / scale, dy / scale, ratio, W, H));
    },
  });
  const onPointerDown = (mode: DragMode) => (event: PointerEvent<HTMLElement>) => {
    if (!active || !drag.begin(event, { mode, start: rect })) return;
    event.stopPropagation();
    event.preventDefault();
  };
  const onKey = (mode: DragMode) => (event: KeyboardEvent<HTMLElement>) => {
    if (!active) return;
    const next = keyCropRect(rect, mode, event.key, event.shiftKey, ratio, W, H);
    if (!next) return;
    event.preventDefault();
    event.stopPropagation();
    onRect(next);
  };
  return { scale, handlersFor: (mode: DragMode) => ({ onPointerDown: onPointerDown(mode), ...drag.handlers, onKeyDown: onKey(mode) }) };
}

export function CropStage(props: CropStageProps): ReactElement {
  const { url, W, H, shownWidth, rect, ratio } = props;
  const { scale, handlersFor } = useCropGestures(props);
  const handles = CROP_HANDLES.filter((handle) => !ratio || handle.mode.length === 2);
  const box = rect && { left: rect.x * scale, top: rect.y * scale, width: rect.width * scale, height: rect.height * scale };
  return (
    <div className="crop-stage" style={{ width: shownWidth, height: (shownWidth * H) / W }}>
      <img src={url} alt="" className="crop-photo" draggable={false} />
      {rect && box && (
        <>
          <div className="crop-veil">
            <span className="crop-veil-hole" style={box} />
          </div>
          <div
            className="crop-frame focus-ring"
            role="group"
            tabIndex={0}
            aria-label={`Crop area, ${Math.round(rect.width)} by ${Math.round(rect.height)} pixels. Arrow keys move it, Shift moves faster. Tab to the handles to resize.`}
            style={box}
            {...handlersFor("move")}
          >
            <span className="crop-third crop-third-v1" />
            <span className="crop-third crop-third-v2" />
            <span className="crop-third crop-third-h1" />
            <span className="crop-third crop-third-h2" />
            {handles.map((handle) => (
              <button
                key={handle.mode}
                type="button"
                className={`crop-handle crop-handle-${handle.mode} focus-ring`}
                aria-label={`Resize crop from the ${handle.label}. Use arrow keys.`}
                data-mode={handle.mode}
                {...handlersFor(handle.mode)}
              />
            ))}
          </div>
        </>
      )}
    </div>
  );
}
