// The tool widget once files are chosen: the file list, the row under it (quality, "Start over",
// "+ Add more"), the editor and the run button.

import type { ReactElement, ReactNode } from "react";
import { QualityLevelPicker } from "../../toolkit/QualityLevelPicker";
import { FileList } from "./FileList";
import { openPickerOnEnter, pickedFiles } from "./filePicker";
import type { ToolRegistryEntry } from "./registry";
import { qualityLabels } from "./toolPageView";
import type { QualityLevel, ToolSession, WidgetState } from "./toolSession";
import type { ToolView } from "./toolTexts";

const EDITOR_FAILED = "The settings for this tool couldn't load. Check your connection and refresh the page.";

interface ReadyPanelProps {
  tool: ToolView;
  entry: ToolRegistryEntry | undefined;
  perRun: number;
  state: WidgetState;
  session: ToolSession;
  removeButtons: Map<number, HTMLButtonElement>;
  editorView: ReactNode;
  editorFailed: boolean;
  runButtonView: ReactNode;
}

export function ReadyPanel(props: ReadyPanelProps): ReactElement {
  const { tool, entry, perRun, state: s, session, removeButtons, editorView, editorFailed, runButtonView } = props;
  const n = s.items.length;
  return (
    <>
      {!entry?.ownsFileList && <FileList items={s.items} buttons={removeButtons} onRemove={session.removeItem} />}
      {(entry?.quality || n < perRun || perRun > 1) && (
        <ReadyRow tool={tool} quality={entry?.quality ? s.quality : undefined} canAdd={n < perRun} canStartOver={perRun > 1} session={session} />
      )}
      {editorView}
      {editorFailed && <p className="card-warning">{EDITOR_FAILED}</p>}
      {runButtonView}
    </>
  );
}

interface ReadyRowProps {
  tool: ToolView;
  /** The chosen quality where the tool offers one. */
  quality: QualityLevel | undefined;
  canAdd: boolean;
  canStartOver: boolean;
  session: ToolSession;
}

/** Under the chosen files: the quality picker, "Start over" and "+ Add more". */
function ReadyRow({ tool, quality, canAdd, canStartOver, session }: ReadyRowProps): ReactElement {
  const labels = qualityLabels(tool);
  return (
    <div className="ready-row">
      {quality !== undefined ? (
        <QualityLevelPicker label={labels.label} options={labels.options} value={quality} onChange={session.setQuality} />
      ) : (
        <span />
      )}
      <div className="ready-row-actions">
        {canStartOver && (
          <button type="button" className="card-text-button focus-ring" onClick={session.reset}>
            Start over
          </button>
        )}
        {canAdd && (
          <label className="card-text-button add-more focus-within-ring">
            <input
              type="file"
              className="visually-hidden-input"
              accept={tool.accept || undefined}
              multiple
              onKeyDown={openPickerOnEnter}
              onChange={(event) => session.addFiles(pickedFiles(event.currentTarget))}
            />
            + Add more
          </label>
        )}
      </div>
    </div>
  );
}
