// Options of Crop image: the aspect presets and the crop frame over the photo, moved and resized
// with the pointer or the arrow keys.

import { useEffect, useLayoutEffect, useState, type ReactElement } from "react";
import type { ToolEditorProps, ToolOptions } from "../../toolkit/contract";
import { fileKey } from "../../toolkit/names";
import { SettingsPanel } from "../../toolkit/editor-controls";
import { aspectRatio, CROP_ASPECTS, cropSizeText, initialCropRect, isCropRect, type Rect } from "./crop-image";
import { useImagePreview } from "../image-tools-preview";
import { AspectPicker } from "./crop-image-aspects";
import { CropStage } from "./crop-image-frame";

const MAX_SHOWN_HEIGHT = 440;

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

/** The size line and Reset: kept in place, hidden, until the photo and its crop are known. */
function CropFoot({ text, disabled, onReset }: { text: string | null; disabled: boolean; onReset: () => void }): ReactElement {
  return (
    <div className="crop-foot" style={text === null ? { visibility: "hidden" } : undefined}>
      <p className="image-tools-hint crop-size">{text ?? "\u00a0"}</p>
      <button type="button" className="small-button focus-ring" disabled={disabled || text === null} onClick={onReset}>
        Reset crop
      </button>
    </div>
  );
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
  const rect = options.key === key && isCropRect(options.rect) ? options.rect : null;
  const write = (change: ToolOptions) => onChange((previous: ToolOptions) => ({ ...previous, ...change }));
  const setRect = (next: Rect) => write({ rect: next, key });

  useEffect(() => {
    if (ready && key && (options.key !== key || !isCropRect(options.rect))) {
      write({ aspect, key, rect: initialCropRect(ready.width, ready.height, aspectRatio(aspect)) });
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ready, key, options.key, options.rect]);

  const chooseAspect = (value: string) => {
    write(ready ? { aspect: value, key, rect: initialCropRect(W, H, aspectRatio(value)) } : { aspect: value });
  };
  const [panelRef, panelWidth] = usePanelWidth();
  const shownWidth = ready ? Math.min(panelWidth, (MAX_SHOWN_HEIGHT * W) / H) : 0;

  return (
    <SettingsPanel label="Crop settings">
      <AspectPicker aspect={aspect} disabled={disabled} onChoose={chooseAspect} />
      {/* The photo's box and the line under it keep their size from the first paint: nothing under
          them moves when the photo is read. */}
      <div ref={panelRef} className="crop-panel" style={{ height: MAX_SHOWN_HEIGHT }}>
        {preview.status === "loading" && <p className="image-tools-hint">Loading the photo…</p>}
        {preview.status === "error" && file && (
          <p className="image-tools-hint">This photo can't be previewed in your browser. Cropping will use the whole image.</p>
        )}
        {ready && <CropStage url={ready.url} W={W} H={H} shownWidth={shownWidth} rect={rect} ratio={ratio} disabled={disabled} onRect={setRect} />}
      </div>
      <CropFoot text={ready && rect ? cropSizeText(rect, W, H) : null} disabled={disabled} onReset={() => setRect(initialCropRect(W, H, ratio))} />
    </SettingsPanel>
  );
}
