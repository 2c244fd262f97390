// The small controls of the tool editors: segmented choices, settings panels, status lines and
// the copy button, with the class names they share.

import { Check } from "lucide-react";
import { useEffect, useId, useRef, useState, type KeyboardEvent, type ReactElement, type ReactNode } from "react";
import { focusRing } from "./controls";

export const smallButton = "small-button focus-ring";
export const fieldLabel = "field-label";
export { focusRing };

export interface SegmentOption<T extends string | number> {
  value: T;
  label: string;
}

/** The option an arrow key moves to, wrapping at the ends; undefined for other keys. */
export function segmentAfterKey(index: number, key: string, count: number): number | undefined {
  if (key === "ArrowRight" || key === "ArrowDown") return (index + 1) % count;
  if (key === "ArrowLeft" || key === "ArrowUp") return (index - 1 + count) % count;
  return undefined;
}

export function SegmentedControl<T extends string | number>({
  label,
  options,
  value,
  onChange,
  disabled = false,
}: {
  label: string;
  options: readonly SegmentOption<T>[];
  value: T;
  onChange: (value: T) => void;
  disabled?: boolean;
}): ReactElement {
  const labelId = useId();
  const buttons = useRef<(HTMLButtonElement | null)[]>([]);
  const found = options.findIndex((o) => o.value === value);
  const selected = found < 0 ? 0 : found;
  const onKeyDown = (event: KeyboardEvent) => {
    if (disabled) return;
    const next = segmentAfterKey(selected, event.key, options.length);
    if (next === undefined) return;
    event.preventDefault();
    onChange(options[next]!.value);
    buttons.current[next]?.focus();
  };
  return (
    <div className="segmented">
      <span id={labelId} className={fieldLabel}>
        {label}
      </span>
      <div role="radiogroup" aria-labelledby={labelId} className="segmented-group" onKeyDown={onKeyDown}>
        {options.map((option, i) => (
          <button
            key={String(option.value)}
            ref={(element) => {
              buttons.current[i] = element;
            }}
            type="button"
            role="radio"
            aria-checked={i === selected}
            tabIndex={i === selected ? 0 : -1}
            disabled={disabled}
            className={`segmented-option${i === selected ? " segmented-selected" : ""} ${focusRing}`}
            onClick={() => onChange(option.value)}
          >
            {option.label}
          </button>
        ))}
      </div>
    </div>
  );
}

export function SettingsPanel({ label, children }: { label: string; children: ReactNode }): ReactElement {
  return (
    <section aria-label={label} className="settings-panel">
      {children}
    </section>
  );
}

export function StatusLine({ tone = "muted", children }: { tone?: "muted" | "warning"; children: ReactNode }): ReactElement {
  return (
    <p role="status" className={`status-line status-line-${tone}`}>
      {children}
    </p>
  );
}

export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    // Falls back to the web view's copy command.
  }
  try {
    const area = document.createElement("textarea");
    area.value = text;
    area.readOnly = true;
    area.style.cssText = "position:fixed;top:0;left:0;opacity:0;pointer-events:none";
    document.body.appendChild(area);
    area.select();
    const copied = document.execCommand("copy");
    area.remove();
    return copied;
  } catch {
    return false;
  }
}

export function copyButtonName(label: string, what: string): string {
  return label.toLowerCase().endsWith(what.toLowerCase()) ? label : `${label} ${what}`;
}

export function CopyButton({ text, what, label = "Copy" }: { text: string; what: string; label?: string }): ReactElement {
  const [result, setResult] = useState<"copied" | "failed" | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const onClick = async () => {
    const copied = await copyText(text);
    setResult(copied ? "copied" : "failed");
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setResult(null), 2500);
  };
  const announcement =
    result === "copied" ? `${what} copied to the clipboard.` : result === "failed" ? `Couldn't copy ${what}. Select it and copy it yourself.` : "";
  return (
    <>
      <button type="button" className={smallButton} aria-label={copyButtonName(label, what)} onClick={() => void onClick()}>
        {result === "copied" && <Check aria-hidden="true" size={14} />}
        {result === "copied" ? "Copied" : result === "failed" ? "Couldn't copy" : label}
      </button>
      <span className="sr-only" aria-live="polite">
        {announcement}
      </span>
    </>
  );
}
