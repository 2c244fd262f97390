// The three-level picker of a tool's output quality: a radio group operated by the arrow keys.

import { useId, useRef, type KeyboardEvent, type ReactElement } from "react";

/** The level after an arrow key on the picker (wrapping at both ends), or none for other keys. */
export function qualityAfterKey(value: number, key: string): 0 | 1 | 2 | undefined {
  const step = key === "ArrowRight" || key === "ArrowDown" ? 1 : key === "ArrowLeft" || key === "ArrowUp" ? -1 : 0;
  if (step === 0) return undefined;
  return ((value + step + 3) % 3) as 0 | 1 | 2;
}

export interface QualityLevelPickerProps {
  label: string;
  options: readonly [string, string, string];
  value: 0 | 1 | 2;
  onChange: (value: 0 | 1 | 2) => void;
}

export function QualityLevelPicker({ label, options, value, onChange }: QualityLevelPickerProps): ReactElement {
  const labelId = useId();
  const buttons = useRef<(HTMLButtonElement | null)[]>([]);
  const onKeyDown = (event: KeyboardEvent) => {
    const next = qualityAfterKey(value, event.key);
    if (next === undefined) return;
    event.preventDefault();
    onChange(next);
    buttons.current[next]?.focus();
  };
  return (
    <div className="quality-picker">
      <span className="quality-picker-label" id={labelId}>
        {label}
      </span>
      <div className="quality-picker-group" role="radiogroup" aria-labelledby={labelId} onKeyDown={onKeyDown}>
        {options.map((option, index) => (
          <button
            key={option}
            ref={(element) => {
              buttons.current[index] = element;
            }}
            type="button"
            role="radio"
            aria-checked={index === value}
            tabIndex={index === value ? 0 : -1}
            className={`quality-picker-option focus-ring${index === value ? " is-checked" : ""}`}
            onClick={() => onChange(index as 0 | 1 | 2)}
          >
            {option}
          </button>
        ))}
      </div>
    </div>
  );
}
