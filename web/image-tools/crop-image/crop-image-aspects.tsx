// Crop image's aspect presets: a radio group that the arrow keys move through.

import { useRef, type KeyboardEvent, type ReactElement } from "react";
import { segmentAfterKey } from "../../toolkit/editor-controls";
import { CROP_ASPECTS } from "./crop-image";

export function AspectPicker({ aspect, disabled, onChoose }: { aspect: string; disabled: boolean; onChoose: (value: string) => void }): ReactElement {
  const radios = useRef<(HTMLButtonElement | null)[]>([]);
  const onAspectKey = (event: KeyboardEvent) => {
    if (disabled) return;
    const index = Math.max(0, CROP_ASPECTS.findIndex((a) => a.value === aspect));
    const next = segmentAfterKey(index, event.key, CROP_ASPECTS.length);
    if (next === undefined) return;
    event.preventDefault();
    onChoose(CROP_ASPECTS[next]!.value);
    radios.current[next]?.focus();
  };
  return (
    <>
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
            onClick={() => onChoose(a.value)}
          >
            {a.label}
          </button>
        ))}
      </div>
    </>
  );
}
