// The one line that tells the user a save failed or a dropped file was left out; it stays until
// dismissed or the next such message.

import { useEffect, useState, type ReactElement } from "react";
import { X } from "lucide-react";
import { focusRing } from "./controls";
import { DROP_REFUSED_EVENT } from "./fileDrop";
import { SAVE_FAILED_EVENT } from "./saving";

export function SaveFailedNotice(): ReactElement | null {
  const [message, setMessage] = useState<string | null>(null);
  useEffect(() => {
    const show = (event: Event) => setMessage(String((event as CustomEvent).detail));
    window.addEventListener(SAVE_FAILED_EVENT, show);
    window.addEventListener(DROP_REFUSED_EVENT, show);
    return () => {
      window.removeEventListener(SAVE_FAILED_EVENT, show);
      window.removeEventListener(DROP_REFUSED_EVENT, show);
    };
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
