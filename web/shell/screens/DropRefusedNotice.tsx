// The line that tells the user which dropped files were left out; it stays until dismissed or
// the next drop that leaves files out. It sits above every screen, since a drop on Home has no
// tool card to hold it.

import { useEffect, useRef, useState, type ReactElement } from "react";
import { DROP_REFUSED_EVENT } from "../runtime/fileDrop";
import { Notice } from "../runtime/Notice";

export function DropRefusedNotice(): ReactElement | null {
  const [messages, setMessages] = useState<string[]>([]);
  // The host's script sends the sentences of one drop in one go: those that arrive before the
  // next microtask belong together, a later one starts the next drop's list.
  const batch = useRef<string[] | null>(null);
  useEffect(() => {
    const show = (event: Event) => {
      if (batch.current === null) {
        const sentences: string[] = [];
        batch.current = sentences;
        queueMicrotask(() => {
          batch.current = null;
          setMessages(sentences);
        });
      }
      batch.current.push(String((event as CustomEvent).detail));
    };
    window.addEventListener(DROP_REFUSED_EVENT, show);
    return () => window.removeEventListener(DROP_REFUSED_EVENT, show);
  }, []);
  if (messages.length === 0) return null;
  return <Notice kind="drop-refused" role="alert" message={messages.join(" ")} onDismiss={() => setMessages([])} />;
}
