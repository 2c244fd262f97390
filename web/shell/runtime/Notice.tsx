// One line of news above or inside a screen, with a button that dismisses it.

import type { ReactElement } from "react";
import { X } from "lucide-react";
import { focusRing } from "../../toolkit/controls";

interface NoticeProps {
  /** The line's class; its text is `<kind>-text`. */
  kind: string;
  role: "alert" | "status";
  message: string;
  onDismiss: () => void;
}

export function Notice({ kind, role, message, onDismiss }: NoticeProps): ReactElement {
  return (
    <div className={kind} role={role}>
      <span className={kind + "-text"}>{message}</span>
      <button type="button" className={"icon-button " + focusRing} aria-label="Dismiss" onClick={onDismiss}>
        <X size={16} />
      </button>
    </div>
  );
}
