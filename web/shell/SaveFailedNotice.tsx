// The one line that tells the user a save failed; it stays until dismissed or the next failure.

import { useEffect, useState, type ReactElement } from "react";
import { X } from "lucide-react";
import { focusRing } from "./controls";
import { SAVE_FAILED_EVENT } from "./saving";

export function SaveFailedNotice(): ReactElement | null {
  const [message, setMessage] = useState<string | null>(null);
  useEffect(() => {
    const show = (event: Event) => setMessage(String((event as CustomEvent).detail));
    window.addEventListener(SAVE_FAILED_EVENT, show);
    return () => window.removeEventListener(SAVE_FAILED_EVENT, show);
  }, []);
  if (message === null) return null;
  return (
    <div className="save-failed" role="alert">
      <span className="save-failed-text">{message}</span>
      <button type="button" className={"icon-button " + focusRing} aria-label="Dismiss" onClick={() => setMessage(null)}>
        <X size={16} />
      </button>
    </div>
  );
}
