// The one line that tells the user the host reloaded the window; it stays until dismissed.

import { useState, type ReactElement } from "react";
import { X } from "lucide-react";
import { focusRing } from "./controls";
import { pageWasReloaded, RELOADED_TEXT } from "./reloaded";

export function ReloadedNotice(): ReactElement | null {
  const [shown, setShown] = useState(pageWasReloaded);
  if (!shown) return null;
  return (
    <div className="reloaded-notice" role="status">
      <span className="reloaded-notice-text">{RELOADED_TEXT}</span>
      <button type="button" className={"icon-button " + focusRing} aria-label="Dismiss" onClick={() => setShown(false)}>
        <X size={16} />
      </button>
    </div>
  );
}
