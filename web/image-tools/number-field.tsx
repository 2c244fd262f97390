// The whole-number field of the compress, resize and split editors, and the collector of their
// fields' validity messages.

import { useCallback, useEffect, useId, useRef, useState, type ReactElement } from "react";
import { fieldLabel, focusRing } from "../toolkit/editor-controls";

export function digitsOnly(typed: string): string {
  return typed.replace(/\D+/g, "");
}

export function isValidNumber(typed: string, min: number, max: number): boolean {
  const trimmed = typed.trim();
  if (trimmed === "" || !/^\d+$/.test(trimmed)) return false;
  const n = Number(trimmed);
  return n >= min && n <= max;
}

/** What leaving the field shows: the clamped number for invalid text, the value for none. */
export function settledText(typed: string, value: number, min: number, max: number): string {
  if (typed.trim() === "") return String(value);
  if (isValidNumber(typed, min, max)) return typed;
  const n = Math.round(Number(typed.trim()));
  return String(Number.isFinite(n) ? Math.min(max, Math.max(min, n)) : value);
}

export const validityMessage = (label: string, min: number, max: number): string => `${label}: enter ${min} to ${max}.`;

export interface NumberFieldProps {
  label: string;
  value: number;
  min: number;
  max: number;
  suffix?: string;
  disabled?: boolean;
  onCommit: (value: number) => void;
  onValidity?: (message: string | null) => void;
}

export function NumberField({ label, value, min, max, suffix, disabled, onCommit, onValidity }: NumberFieldProps): ReactElement {
  const id = useId();
  // What the user typed since the field took the focus; null until then, so that a field tabbed
  // through shows (and leaves) a value that changed meanwhile instead of the one it was focused with.
  const [typed, setTyped] = useState<string | null>(null);
  const shown = typed ?? String(value);
  const valid = isValidNumber(shown, min, max);
  const report = useRef(onValidity);
  report.current = onValidity;

  useEffect(() => {
    report.current?.(valid ? null : validityMessage(label, min, max));
  }, [valid, label, min, max]);
  useEffect(() => () => report.current?.(null), []);

  const onChange = (text: string) => {
    const digits = digitsOnly(text);
    setTyped(digits);
    if (isValidNumber(digits, min, max)) onCommit(Number(digits));
  };
  const onBlur = () => {
    setTyped(null);
    if (typed === null) return;
    const settled = settledText(typed, value, min, max);
    if (Number(settled) !== value) onCommit(Number(settled));
  };

  return (
    <div className="number-field">
      <label htmlFor={id} className={fieldLabel}>
        {label}
      </label>
      <div className="number-field-box">
        <input
          id={id}
          className={`number-field-input ${focusRing}`}
          type="text"
          inputMode="numeric"
          autoComplete="off"
          value={shown}
          disabled={disabled}
          aria-invalid={!valid}
          aria-describedby={valid ? undefined : `${id}-hint`}
          onFocus={() => setTyped(null)}
          onChange={(event) => onChange(event.target.value)}
          onBlur={onBlur}
        />
        {suffix && <span className="number-field-suffix">{suffix}</span>}
      </div>
      {!valid && (
        <p id={`${id}-hint`} className="number-field-hint">
          Enter {min} to {max}.
        </p>
      )}
    </div>
  );
}

/** Field messages by key; `reason` is the first non-empty one in the order the fields first reported. */
export function useFieldValidity(): { report: (key: string) => (message: string | null) => void; reason: string | null } {
  const [messages, setMessages] = useState<ReadonlyMap<string, string | null>>(new Map());
  const setters = useRef(new Map<string, (message: string | null) => void>());
  const report = useCallback((key: string) => {
    let setter = setters.current.get(key);
    if (!setter) {
      setter = (message) =>
        setMessages((previous) => {
          if (previous.get(key) === message && previous.has(key)) return previous;
          const next = new Map(previous);
          next.set(key, message);
          return next;
        });
      setters.current.set(key, setter);
    }
    return setter;
  }, []);
  let reason: string | null = null;
  for (const message of messages.values()) {
    if (message) {
      reason = message;
      break;
    }
  }
  return { report, reason };
}
