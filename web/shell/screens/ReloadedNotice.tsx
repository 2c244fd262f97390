// The one line that tells the user the host reloaded the window; it stays until dismissed.

import { useState, type ReactElement } from "react";
import { Notice } from "../runtime/Notice";
import { pageWasReloaded, RELOADED_TEXT } from "./reloaded";

export function ReloadedNotice(): ReactElement | null {
  const [shown, setShown] = useState(pageWasReloaded);
  if (!shown) return null;
  return <Notice kind="reloaded-notice" role="status" message={RELOADED_TEXT} onDismiss={() => setShown(false)} />;
}
