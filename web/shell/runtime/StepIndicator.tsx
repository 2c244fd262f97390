// The three steps of a tool: add, the tool's verb, download.

import type { ReactElement } from "react";

export function StepIndicator({ verb, current }: { verb: string; current: 0 | 1 | 2 }): ReactElement {
  return (
    <ol className="step-indicator" aria-label="Steps">
      {["Add", verb, "Download"].map((word, index) => {
        const phase = index === current ? "is-current" : index < current ? "is-done" : "is-next";
        return (
          <li key={index} className={`step ${phase}`} aria-current={index === current ? "step" : undefined}>
            {index + 1} {word}
            {index < current && <span className="sr-only"> (done)</span>}
          </li>
        );
      })}
    </ol>
  );
}
