// The tool widget's results: the results panel with downloads, sharing and, for a tool that shows
// its PDF, the preview.

import type { ReactElement, RefObject } from "react";
import { ResultsPanel } from "./ToolPanels";
import type { ToolSession, WidgetState } from "./toolSession";
import { resultsHeading, resultsNote, type ToolView } from "./toolTexts";
import { downloadResult, shareResults } from "./toolWidgetActions";

interface DonePanelProps {
  tool: ToolView;
  state: WidgetState;
  session: ToolSession;
  headingRef: RefObject<HTMLHeadingElement | null>;
  onDownloadAll: () => void;
}

export function DonePanel({ tool, state: s, session, headingRef, onDownloadAll }: DonePanelProps): ReactElement {
  const preview = tool.preview && s.results[0]?.blob.type === "application/pdf" ? s.results[0] : undefined;
  return (
    <ResultsPanel
      results={s.results}
      note={resultsNote(tool, { fileCount: s.lastRun.fileCount, onText: s.lastRun.onText, allLocal: s.allLocal })}
      heading={resultsHeading(tool, s.results)}
      notes={s.notes.length > 0 ? s.notes.join(" ") : undefined}
      headingRef={headingRef}
      canShare={s.canShare}
      onDownload={downloadResult}
      onDownloadAll={onDownloadAll}
      onShare={() => void shareResults(session, tool)}
      onReset={session.reset}
      related={tool.related}
      preview={preview}
      previewOnly={tool.openOnly === true}
      toolName={tool.name}
      toolUrl={tool.url}
      announce={session.announce}
    />
  );
}
