// Options of Crop image: the aspect presets and the crop frame over the photo, moved and resized
// with the pointer or the arrow keys.

import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type PointerEvent, type ReactElement } from "react";
import type { ToolEditorProps, ToolOptions } from "../../toolkit/contract";
import { fitPixels, MAX_CANVAS_PIXELS } from "../../toolkit/canvas";
import { fileKey } from "../../toolkit/names";
import { usePointerDrag } from "../../toolkit/use-pointer-drag";
import { segmentAfterKey, SettingsPanel } from "../../toolkit/editor-controls";
import {
  aspectRatio,
  CROP_ASPECTS,
  CROP_HANDLES,
  dragCropRect,
  initialCropRect,
  keyCropRect,
  type DragMode,
  type Rect,
} from "./crop-image";
import { useImagePreview } from "../image-tools-preview";

const MAX_SHOWN_HEIGHT = 440;

function isRect(value: unknown): value is Rect {
  const r = value as Rect | null;
  return !!r && [r.x, r.y, r.width, r.height].every((v) => typeof v === "number" && Number.isFinite(v));
}

/** The panel's width, followed while it is shown; the element comes through the returned ref. */
function usePanelWidth(): [(element: HTMLDivElement | null) => void, number] {
  const [element, setElement] = useState<HTMLDivElement | null>(null);
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    if (!element) return;
    setWidth(element.clientWidth);
    const observer = new ResizeObserver(() => setWidth(element.clientWidth));
    observer.observe(element);
    return () => observer.disconnect();
  }, [element]);
  return [setElement, width];
}

export default function CropImageEditor({ files, options, onChange, disabled }: ToolEditorProps): ReactElement {
  const file = files[0];
  const key = file ? fileKey(file) : null;
  const preview = useImagePreview(file);
  const ready = preview.status === "ready" ? preview : null;
  const W = ready?.width ?? 0;
  const H = ready?.height ?? 0;
  const aspect = CROP_ASPECTS.some((a) => a.value === options.aspect) ? String(options.aspect) : "free";
  const ratio = aspectRatio(aspect);
  const rect = options.key === key && isRect(options.rect) ? options.rect : null;
  const write = (change: ToolOptions) => onChange((previous: ToolOptions) => ({ ...previous, ...change }));
  const setRect = (next: Rect) => write({ rect: next, key });

  useEffect(() => {
    if (ready && key && (options.key !== key || !isRect(options.rect))) {
      write({ aspect, key, rect: initialCropRect(ready.width, ready.height, aspectRatio(aspect)) });
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ready, key, options.key, options.rect]);

  const chooseAspect = (value: string) => {
    write(ready ? { aspect: value, key, rect: initialCropRect(W, H, aspectRatio(value)) } : { aspect: value });
  };
  const radios = useRef<(HTMLButtonElement | null)[]>([]);
  const onAspectKey = (event: KeyboardEvent) => {
    if (disabled) return;
    const index = Math.max(0, CROP_ASPECTS.findIndex((a) => a.value === aspect));
    const next = segmentAfterKey(index, event.key, CROP_ASPECTS.length);
    if (next === undefined) return;
    event.preventDefault();
    chooseAspect(CROP_ASPECTS[next]!.value);
    radios.current[next]?.focus();
  };

  const [panelRef, panelWidth] = usePanelWidth();
  const shownWidth = ready ? Math.min(panelWidth, (MAX_SHOWN_HEIGHT * W) / H) : 0;
  const scale = ready && W > 0 ? shownWidth / W : 1;
  const active = !disabled && rect !== null && ready !== null;
  const drag = usePointerDrag<{ mode: DragMode; start: Rect }>({
    onMove: ({ state, dx, dy }, event) => {
      if (!active) return;
      event.stopPropagation();
      setRect(dragCropRect(state.start, state.mode, dx / scale, dy / scale, ratio, W, H));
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
    setRect(next);
  };
  const pointerHandlers = (mode: DragMode) => ({
    onPointerDown: onPointerDown(mode),
    ...drag.handlers,
    onKeyDown: onKey(mode),
  });

  const w = rect ? Math.round(rect.width) : 0;
  const h = rect ? Math.round(rect.height) : 0;
  const fitted = fitPixels(w, h);
  const handles = CROP_HANDLES.filter((handle) => !ratio || handle.mode.length === 2);

  return (
    <SettingsPanel label="Crop settings">
      <span className="field-label" id="crop-aspect-label">
        Aspect ratio
      </span>
      <div role="radiogroup" aria-labelledby="crop-aspect-label" className="segmented-group" onKeyDown={onAspectKey}>
        {CROP_ASPECTS.map((a, i) => (
          <button
            key={a.value}
            ref={(element) => {
              radios.current[i] = element;
            }}
            type="button"
            role="radio"
            aria-checked={a.value === aspect}
            tabIndex={a.value === aspect ? 0 : -1}
            disabled={disabled}
            className={`segmented-option${a.value === aspect ? " segmented-selected" : ""} focus-ring`}
            onClick={() => chooseAspect(a.value)}
          >
            {a.label}
          </button>
        ))}
      </div>
      {/* The photo's box and the line under it keep their size from the first paint: nothing under
          them moves when the photo is read. */}
      <div ref={panelRef} className="crop-panel" style={{ height: MAX_SHOWN_HEIGHT }}>
        {preview.status === "loading" && <p className="image-tools-hint">Loading the photo…</p>}
        {preview.status === "error" && file && (
          <p className="image-tools-hint">This photo can't be previewed in your browser. Cropping will use the whole image.</p>
        )}
        {ready && (
          <div className="crop-stage" style={{ width: shownWidth, height: (shownWidth * H) / W }}>
            <img src={ready.url} alt="" className="crop-photo" draggable={false} />
            {rect && (
              <div className="crop-veil">
                <span
                  className="crop-veil-hole"
                  style={{ left: rect.x * scale, top: rect.y * scale, width: rect.width * scale, height: rect.height * scale }}
                />
              </div>
            )}
            {rect && (
              <div
                className="crop-frame focus-ring"
                role="group"
                tabIndex={0}
                aria-label={`Crop area, ${w} by ${h} pixels. Arrow keys move it, Shift moves faster. Tab to the handles to resize.`}
                style={{ left: rect.x * scale, top: rect.y * scale, width: rect.width * scale, height: rect.height * scale }}
                {...pointerHandlers("move")}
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
                    {...pointerHandlers(handle.mode)}
                  />
                ))}
              </div>
            )}
          </div>
        )}
      </div>
      <div className="crop-foot" style={ready && rect ? undefined : { visibility: "hidden" }}>
        <p className="image-tools-hint crop-size">
          {ready && rect ? (
            <>
              Crop: {w} x {h} px of {W} x {H}
              {w * h > MAX_CANVAS_PIXELS && `, saved at ${fitted.width} x ${fitted.height} (your browser's limit)`}
            </>
          ) : (
            "\u00a0"
          )}
        </p>
        <button
          type="button"
          className="small-button focus-ring"
          disabled={disabled || !ready || !rect}
          onClick={() => setRect(initialCropRect(W, H, ratio))}
        >
          Reset crop
        </button>
      </div>
    </SettingsPanel>
  );
}
