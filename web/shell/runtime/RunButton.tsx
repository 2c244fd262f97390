// The run button, with the reason it cannot run yet said under it.

import { useId, type ReactElement, type RefObject } from "react";

interface RunButtonProps {
  label: string;
  disabled: boolean;
  reason: string | undefined;
  buttonRef: RefObject<HTMLButtonElement | null>;
  onRun: () => void;
}

export function RunButton({ label, disabled, reason, buttonRef, onRun }: RunButtonProps): ReactElement {
  const reasonId = useId();
  return (
    <div className="run-row">
      <button
        ref={buttonRef}
        type="button"
        className="btn-gloss-lg run-button focus-ring"
        disabled={disabled}
        aria-describedby={reason ? reasonId : undefined}
        onClick={onRun}
      >
        {label}
        <span aria-hidden="true">→</span>
      </button>
      {reason && (
        <p className="run-blocked" id={reasonId}>
          {reason}
        </p>
      )}
    </div>
  );
}
