// The tool widget before any file is chosen: the text box of the tools that take text, the drop
// zone with its camera and sample buttons, and the editor of the tools that show it this early.

import type { ReactElement, ReactNode, RefObject } from "react";
import { useFileDropZone } from "./fileDrop";
import { openPickerOnEnter, pickedFiles } from "./filePicker";
import type { ToolRegistryEntry } from "./registry";
import { offersSample } from "./samples";
import { TextEntry } from "./TextEntry";
import type { ToolSession, WidgetState } from "./toolSession";
import { dropHint, dropTitle, type ToolView } from "./toolTexts";
import { addSampleFiles } from "./toolWidgetActions";

interface IdlePanelProps {
  tool: ToolView;
  entry: ToolRegistryEntry | undefined;
  perRun: number;
  state: WidgetState;
  session: ToolSession;
  dropInput: RefObject<HTMLInputElement | null>;
  editorView: ReactNode;
  runButtonView: ReactNode;
}

export function IdlePanel({ tool, entry, perRun, state: s, session, dropInput, editorView, runButtonView }: IdlePanelProps): ReactElement {
  return (
    <>
      {entry?.input === "files-or-text" && (
        <>
          <TextEntry value={s.text} onChange={session.setText} onFiles={session.addFiles} />
          {editorView}
          {s.text !== "" && runButtonView}
        </>
      )}
      <DropZone
        tool={tool}
        perRun={perRun}
        inputRef={dropInput}
        onFiles={session.addFiles}
        sampleBusy={s.sampleBusy}
        onSample={() => void addSampleFiles(session, tool)}
      />
      {entry?.idleEditor && entry.input !== "files-or-text" && editorView}
    </>
  );
}

interface DropZoneProps {
  tool: ToolView;
  perRun: number;
  inputRef: RefObject<HTMLInputElement | null>;
  onFiles: (files: File[]) => void;
  sampleBusy: boolean;
  onSample: () => void;
}

function DropZone({ tool, perRun, inputRef, onFiles, sampleBusy, onSample }: DropZoneProps): ReactElement {
  const zone = useFileDropZone(onFiles);
  const smartScan = tool.categorySlug === "smart-scan";
  const sample = offersSample(tool);
  return (
    <>
      <label className={`tool-drop focus-within-ring${zone.active ? " is-active" : ""}`} {...zone.handlers}>
        <input
          ref={inputRef}
          type="file"
          className="visually-hidden-input"
          accept={tool.accept || undefined}
          multiple={perRun > 1}
          onKeyDown={openPickerOnEnter}
          onChange={(event) => onFiles(pickedFiles(event.currentTarget))}
        />
        <span className="tool-drop-tile" aria-hidden="true">
          ↑
        </span>
        <span className="tool-drop-title">{dropTitle(tool)}</span>
        <span className="tool-drop-hint">
          or <strong>browse your device</strong> · {dropHint(tool, perRun)}
        </span>
      </label>
      {(smartScan || sample) && (
        <div className="tool-drop-extras">
          {smartScan && (
            <label className="card-text-button focus-within-ring">
              <input
                type="file"
                className="visually-hidden-input"
                accept="image/*"
                capture="environment"
                onKeyDown={openPickerOnEnter}
                onChange={(event) => onFiles(pickedFiles(event.currentTarget))}
              />
              Use camera
            </label>
          )}
          {sample && (
            <button
              type="button"
              className="card-text-button focus-ring"
              disabled={sampleBusy}
              style={sampleBusy ? { cursor: "wait" } : undefined}
              onClick={onSample}
            >
              Try a sample file
            </button>
          )}
        </div>
      )}
    </>
  );
}
