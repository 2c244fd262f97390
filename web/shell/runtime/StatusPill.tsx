// An inline pill with a coloured dot.

import type { ReactElement, ReactNode } from "react";

export type PillTone = "online" | "amber" | "muted";

export function StatusPill({ tone, children }: { tone: PillTone; children: ReactNode }): ReactElement {
  return (
    <span className={`status-pill status-pill-${tone}`}>
      <span className="status-pill-dot" aria-hidden="true" />
      {children}
    </span>
  );
}
