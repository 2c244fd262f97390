// The tool widget while a run goes on: the progress panel in a group that takes the focus.

import type { ReactElement, RefObject } from "react";
import { ProgressPanel } from "./ToolPanels";
import type { WidgetState } from "./toolSession";
import { progressLabel, type ToolView } from "./toolTexts";

interface WorkingPanelProps {
  tool: ToolView;
  state: WidgetState;
  online: boolean;
  groupRef: RefObject<HTMLDivElement | null>;
  onCancel: () => void;
}

/** The run's progress, in a group that takes the focus and names what is happening where. */
export function WorkingPanel({ tool, state: s, online, groupRef, onCancel }: WorkingPanelProps): ReactElement {
  const groupName =
    progressLabel(tool, s.lastRun.fileCount) +
    (s.serverPass ? " Secure server pass." : online ? "" : " Processing in your browser.");
  return (
    <div className="progress-group focus-ring" role="group" tabIndex={-1} ref={groupRef} aria-label={groupName}>
      <ProgressPanel
        label={progressLabel(tool, s.lastRun.fileCount)}
        percent={s.percent}
        indeterminate={s.serverPass && s.stage === "process"}
        activity={s.activity}
        server={s.serverPass}
        localLabel={online && !s.serverPass ? "Reading in your browser" : undefined}
        onCancel={onCancel}
      />
    </div>
  );
}
