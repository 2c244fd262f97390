// The small form controls of the utilities' and print options editors. They hold no state: each
// shows the value it is given and reports changes to its owner.

import { useId, type ReactElement, type ReactNode } from "react";
import { SegmentedControl as SegmentedChoice, type SegmentOption } from "./editor-controls";

export const FIELD_CLASSES = "utilities-field";
export const FOCUS_RING_CLASSES = "utilities-focus-ring";

export function SettingsFieldset({ label, children }: { label: string; children: ReactNode }): ReactElement {
  return (
    <fieldset className="utilities-fieldset">
      <legend className="sr-only">{label}</legend>
      <div className="utilities-fieldset-body">{children}</div>
    </fieldset>
  );
}

export function CheckboxField({
  label,
  checked,
  onChange,
  disabled = false,
  hint,
}: {
  label: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
  disabled?: boolean;
  hint?: string;
}): ReactElement {
  const hintId = useId();
  return (
    <div className="utilities-checkbox">
      <label className="utilities-checkbox-row">
        <input
          type="checkbox"
          checked={checked}
          disabled={disabled}
          aria-describedby={hint === undefined ? undefined : hintId}
          onChange={(event) => onChange(event.target.checked)}
        />
        <span className="utilities-checkbox-label">{label}</span>
      </label>
      {hint === undefined ? null : (
        <p id={hintId} className="utilities-checkbox-hint">
          {hint}
        </p>
      )}
    </div>
  );
}

export function SegmentedControl<T extends string | number>(props: {
  label: string;
  value: T;
  options: readonly SegmentOption<T>[];
  onChange: (value: T) => void;
  disabled?: boolean;
}): ReactElement {
  return (
    <div className="utilities-segmented">
      <SegmentedChoice {...props} />
    </div>
  );
}

export type { SegmentOption };
