// The one line that tells the user a save failed, shown with the results it is about; it goes
// when they go (a new run, a reset, another tool) or when dismissed.

import { useSyncExternalStore, type ReactElement } from "react";
import { Notice } from "./Notice";
import { saveNotice } from "./saving";

export function SaveFailedNotice(): ReactElement | null {
  const message = useSyncExternalStore(saveNotice.subscribe, saveNotice.current, saveNotice.current);
  if (message === null) return null;
  return <Notice kind="save-failed" role="alert" message={message} onDismiss={saveNotice.dismiss} />;
}
