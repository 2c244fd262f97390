// The runner of one tool inside its tool page. The decisions live in ToolSession; this view
// draws its state, moves the focus, and does the DOM's part (pickers, downloads, drops).

import { useEffect, useState, useSyncExternalStore, type ReactElement } from "react";
import { ERROR_TITLES } from "../../toolkit/errors";
import { DonePanel } from "./DonePanel";
import { guardWindowAgainstFileDrops } from "./fileDrop";
import { IdlePanel } from "./IdlePanel";
import { ReadyPanel } from "./ReadyPanel";
import { RunButton } from "./RunButton";
import { SaveFailedNotice } from "./SaveFailedNotice";
import { saveNotice } from "./saving";
import { addRecentRun, trackRunStart } from "../../host/recent";
import { blockingReason, filesPerRun, loadEngine, toolEntry, type ToolRegistryEntry } from "./registry";
import { isSampleFile } from "./samples";
import { loadShareModule } from "./sharing";
import { StepIndicator } from "./StepIndicator";
import { ErrorPanel } from "./ToolPanels";
import { ToolSession, type SessionDeps, type WidgetState } from "./toolSession";
import { runButtonLabel, type ToolView } from "./toolTexts";
import { useDownloadAll, useFocusFollowsState, useHandedOffFiles, useHeightKeptWhileWorking } from "./toolWidgetHooks";
import { useToolEditor, type LoadedEditor } from "./useToolEditor";
import { WorkingPanel } from "./WorkingPanel";

const sessionDeps: SessionDeps = {
  loadEngine,
  trackRunStart,
  addRecentRun,
  isSampleFile,
  createUrl: (blob) => URL.createObjectURL(blob),
  revokeUrl: (url) => URL.revokeObjectURL(url),
  setTimer: (run, ms) => window.setTimeout(run, ms),
  clearTimer: (timer) => window.clearTimeout(timer as number),
  resultsReleased: saveNotice.endScope,
  canShare: async (results) => {
    const share = await loadShareModule();
    return share ? share.canShareFiles(share.outputsToFiles(results)) : false;
  },
};

export function ToolWidget({ tool }: { tool: ToolView }): ReactElement {
  const entry = toolEntry(tool.slug);
  const perRun = filesPerRun(tool, entry);
  const [session] = useState(() => new ToolSession(tool, entry, perRun, sessionDeps));
  const s = useSyncExternalStore(session.subscribe, session.getState, session.getState);
  const online = tool.engine === "server";

  const downloadAll = useDownloadAll(session);
  useEffect(() => () => session.dispose(), [session]);
  useHandedOffFiles(session, tool.slug);

  const accepting = s.state === "idle" || s.state === "ready";
  useEffect(() => (accepting ? guardWindowAgainstFileDrops() : undefined), [accepting]);

  const editorWanted =
    entry?.editor !== undefined && (s.state !== "idle" || entry.idleEditor === true || entry.input === "files-or-text");
  const { editor, editorFailed } = useToolEditor(entry, editorWanted);

  const reason = blockingReason(entry, s.options);
  const runDisabled = (entry?.editor !== undefined && editor === null) || reason !== undefined;
  const focus = useFocusFollowsState(s.state, s.focusAfterRemoval, runDisabled, editor);
  const { body, minHeight } = useHeightKeptWhileWorking(s.state);

  const n = s.items.length;
  const step = s.state === "done" ? 2 : s.state === "working" || s.state === "error" ? 1 : 0;
  const editorView = editor && editorElement(editor.component, entry, s, session);
  const runButtonView = (
    <RunButton label={runButtonLabel(tool, n)} disabled={runDisabled} reason={reason} buttonRef={focus.runButton} onRun={() => void session.startRun()} />
  );

  return (
    <div className="tool-widget" data-state={s.state}>
      <StepIndicator verb={tool.verb} current={step} />
      <div className="tool-widget-body" ref={body} style={minHeight ? { minHeight } : undefined}>
        {s.state === "idle" && (
          <IdlePanel tool={tool} entry={entry} perRun={perRun} state={s} session={session} dropInput={focus.dropInput} editorView={editorView} runButtonView={runButtonView} />
        )}
        {s.state === "ready" && (
          <ReadyPanel
            tool={tool}
            entry={entry}
            perRun={perRun}
            state={s}
            session={session}
            removeButtons={focus.removeButtons.current}
            editorView={editorView}
            editorFailed={editorFailed}
            runButtonView={runButtonView}
          />
        )}
        {s.state === "working" && (
          <WorkingPanel tool={tool} state={s} online={online} groupRef={focus.progressGroup} onCancel={session.cancel} />
        )}
        {s.state === "done" && <DonePanel tool={tool} state={s} session={session} headingRef={focus.resultsHeading} onDownloadAll={downloadAll} />}
        {s.state === "error" && s.error && (
          <ErrorPanel
            title={ERROR_TITLES[s.error.code]}
            message={s.error.message}
            focusRef={focus.errorPanel}
            onRetry={session.retry}
            onReset={session.reset}
          />
        )}
        <SaveFailedNotice />
        {accepting && s.notice !== "" && <p className="card-warning">{s.notice}</p>}
      </div>
      <div className="sr-only" aria-live="polite" aria-atomic="true" data-live-region="">
        {s.announcement}
      </div>
    </div>
  );
}

/** The loaded editor, wired to the session: the same element wherever the state shows it. */
function editorElement(Editor: LoadedEditor["component"], entry: ToolRegistryEntry | undefined, s: WidgetState, session: ToolSession): ReactElement {
  return (
    <Editor
      files={s.items.map((item) => item.file)}
      options={s.options}
      onChange={session.setOptions}
      disabled={s.state === "working"}
      text={s.text}
      onTextChange={entry?.input === "files-or-text" ? session.setText : undefined}
      onAddFiles={session.addFiles}
      onRemoveFile={session.removeFile}
      onMoveFile={session.moveFile}
      announce={session.announce}
    />
  );
}
