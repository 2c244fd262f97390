// The one line that tells the user a save failed, shown with the results it is about; it goes
// when they go (a new run, a reset, another tool) or when dismissed.

import { useSyncExternalStore, type ReactElement } from "react";
import { X } from "lucide-react";
import { focusRing } from "./controls";
import { saveNotice } from "./saving";

export function SaveFailedNotice(): ReactElement | null {
  const message = useSyncExternalStore(saveNotice.subscribe, saveNotice.current, saveNotice.current);
  if (message === null) return null;
  return (
    <div className="save-failed" role="alert">
      <span className="save-failed-text">{message}</span>
      <button type="button" className={"icon-button " + focusRing} aria-label="Dismiss" onClick={saveNotice.dismiss}>
        <X size={16} />
      </button>
    </div>
  );
}
