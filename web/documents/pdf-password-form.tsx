// The one form that asks for a locked PDF's password. Each page keeps its own words and classes,
// passed in; the field, its label, the wrong-password line and the hint are built here.

import { useEffect, useId, useRef, useState, type ReactElement, type ReactNode } from "react";
import { Lock } from "lucide-react";

/** Where the typed password goes: tried when the form is sent, or taken on every change. */
export type PasswordEntry =
  | {
      kind: "submit";
      button: string;
      onSubmit: (password: string) => void;
      /** The button waits for a typed password. */
      emptyDisabled?: boolean;
      /** A wrong password is selected, so typing replaces it. */
      selectWhenWrong?: boolean;
    }
  | { kind: "live"; value: string; onChange: (password: string) => void };

export interface PasswordFormClasses {
  root: string;
  label?: string;
  row?: string;
  input?: string;
  wrong?: string;
  hint?: string;
}

export interface PdfPasswordFormProps {
  entry: PasswordEntry;
  wrong: boolean;
  disabled?: boolean;
  /** The line that labels the field. */
  label: ReactNode;
  /** A heading above the label; the lock then leads the heading. */
  heading?: string;
  /** Whether the lock shows at all. */
  lock?: boolean;
  name?: string;
  placeholder?: string;
  /** Under the field; with a wrong text, only until a password proved wrong. */
  hint?: string;
  /** The hint is the field's description for assistive technology. */
  hintDescribes?: boolean;
  wrongText?: string;
  wrongAlert?: boolean;
  classes: PasswordFormClasses;
  /** Beside the button, e.g. a way to skip the file. */
  extra?: ReactNode;
}

export function PdfPasswordForm(props: PdfPasswordFormProps): ReactElement {
  const { entry, wrong, disabled, label, heading, lock = true, name, placeholder, hint, hintDescribes, wrongText, wrongAlert, classes, extra } =
    props;
  const [typed, setTyped] = useState("");
  const input = useRef<HTMLInputElement | null>(null);
  const id = useId();
  const hintId = useId();
  const selectWhenWrong = entry.kind === "submit" && entry.selectWhenWrong === true;
  useEffect(() => {
    if (selectWhenWrong && wrong && !disabled) input.current?.select();
  }, [selectWhenWrong, wrong, disabled]);

  const value = entry.kind === "live" ? entry.value : typed;
  const lockIcon = lock ? <Lock size={16} aria-hidden="true" /> : null;
  const field = (
    <input
      ref={input}
      id={id}
      name={name}
      type="password"
      className={classes.input}
      autoComplete="off"
      placeholder={placeholder}
      value={value}
      disabled={disabled}
      aria-invalid={wrong || undefined}
      aria-describedby={hint !== undefined && hintDescribes ? hintId : undefined}
      onChange={(event) => (entry.kind === "live" ? entry.onChange(event.target.value) : setTyped(event.target.value))}
    />
  );
  const showWrong = wrong && wrongText !== undefined;
  const body = (
    <>
      {heading !== undefined && (
        <h3>
          {lockIcon} {heading}
        </h3>
      )}
      <label htmlFor={id} className={classes.label}>
        {heading === undefined && lockIcon}
        {heading === undefined && lock && " "}
        {label}
      </label>
      {entry.kind === "submit" ? (
        <div className={classes.row}>
          {field}
          <button type="submit" className="secondary-button focus-ring" disabled={disabled || (entry.emptyDisabled === true && value === "")}>
            {entry.button}
          </button>
          {extra}
        </div>
      ) : (
        field
      )}
      {showWrong && (
        <p role={wrongAlert ? "alert" : undefined} className={classes.wrong}>
          {wrongText}
        </p>
      )}
      {!showWrong && hint !== undefined && (
        <p id={hintDescribes ? hintId : undefined} className={classes.hint}>
          {hint}
        </p>
      )}
    </>
  );

  if (entry.kind === "live") return <div className={classes.root}>{body}</div>;
  const { onSubmit } = entry;
  return (
    <form
      className={classes.root}
      onSubmit={(event) => {
        event.preventDefault();
        if (value !== "") onSubmit(value);
      }}
    >
      {body}
    </form>
  );
}
