// The line that tells the user a dropped file was left out; it stays until dismissed or the next
// such message. It sits above every screen, since a drop on Home has no tool card to hold it.

import { useEffect, useState, type ReactElement } from "react";
import { DROP_REFUSED_EVENT } from "../runtime/fileDrop";
import { Notice } from "../runtime/Notice";

export function DropRefusedNotice(): ReactElement | null {
  const [message, setMessage] = useState<string | null>(null);
  useEffect(() => {
    const show = (event: Event) => setMessage(String((event as CustomEvent).detail));
    window.addEventListener(DROP_REFUSED_EVENT, show);
    return () => window.removeEventListener(DROP_REFUSED_EVENT, show);
  }, []);
  if (message === null) return null;
  return <Notice kind="drop-refused" role="alert" message={message} onDismiss={() => setMessage(null)} />;
}
