// The runner of one tool inside its tool page. The decisions live in ToolSession; this view
// draws its state, moves the focus, and does the DOM's part (pickers, downloads, drops).

import {
  useCallback,
  useEffect,
  useId,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type ClipboardEvent,
  type ComponentType,
  type DragEvent,
  type KeyboardEvent,
  type ReactElement,
  type RefObject,
} from "react";
import { X } from "lucide-react";
import { ERROR_TITLES } from "../../toolkit/errors";
import { dragCarriesFiles, filesOfDrop, guardWindowAgainstFileDrops, useFileDropZone } from "./fileDrop";
import { FileBadge } from "./FileBadge";
import { HANDOFF_EVENT, takeHandedOffFiles } from "./handoff";
import { QualityLevelPicker } from "../../toolkit/QualityLevelPicker";
import { SaveFailedNotice } from "./SaveFailedNotice";
import { saveNotice } from "./saving";
import { NATIVE } from "../../host/hostBridge";
import { addRecentRun, trackRunStart } from "../../host/recent";
import { blockingReason, filesPerRun, loadEngine, toolEntry, type ToolRegistryEntry } from "./registry";
import type { ToolEditorProps } from "../../toolkit/contract";
import { isSampleFile, makeSampleFiles, offersSample, sampleKind } from "./samples";
import { loadShareModule } from "./sharing";
import { StepIndicator } from "./StepIndicator";
import { ErrorPanel, ProgressPanel, ResultsPanel } from "./ToolPanels";
import { qualityLabels } from "./toolPageView";
import {
  DOWNLOAD_GAP_MS,
  downloadInTurn,
  ToolSession,
  type QualityLevel,
  type ResultItem,
  type SessionDeps,
  type WidgetItem,
  type WidgetPhase,
  type WidgetState,
} from "./toolSession";
import {
  dropHint,
  dropTitle,
  fileBadgeExt,
  insertedText,
  longPaste,
  progressLabel,
  resultsHeading,
  resultsNote,
  runButtonLabel,
  textEntryView,
  type ToolView,
} from "./toolTexts";
import { formatBytes } from "../../toolkit/format";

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

function downloadResult(result: ResultItem): void {
  const link = document.createElement("a");
  link.href = result.url;
  link.download = result.name;
  link.rel = "noopener";
  document.body.append(link);
  link.click();
  link.remove();
}

const EDITOR_FAILED = "The settings for this tool couldn't load. Check your connection and refresh the page.";

function pickedFiles(input: HTMLInputElement): File[] {
  const files = Array.from(input.files ?? []);
  input.value = "";
  return files;
}

/** Enter opens the picker of a focused file input (once per press, not on key repeat). */
function openPickerOnEnter(event: KeyboardEvent<HTMLInputElement>): void {
  if (event.key !== "Enter" || event.repeat) return;
  event.preventDefault();
  event.currentTarget.click();
}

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
  const Editor = editor?.component;
  const editorView = Editor && (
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
  const runButtonView = (
    <RunButton label={runButtonLabel(tool, n)} disabled={runDisabled} reason={reason} buttonRef={focus.runButton} onRun={() => void session.startRun()} />
  );

  const preview =
    tool.preview && s.results[0]?.blob.type === "application/pdf" ? s.results[0] : undefined;

  return (
    <div className="tool-widget" data-state={s.state}>
      <StepIndicator verb={tool.verb} current={step} />
      <div className="tool-widget-body" ref={body} style={minHeight ? { minHeight } : undefined}>
        {s.state === "idle" && entry?.input === "files-or-text" && (
          <>
            <TextEntry value={s.text} onChange={session.setText} onFiles={session.addFiles} />
            {editorView}
            {s.text !== "" && runButtonView}
          </>
        )}
        {s.state === "idle" && (
          <>
            <DropZone
              tool={tool}
              perRun={perRun}
              inputRef={focus.dropInput}
              onFiles={session.addFiles}
              sampleBusy={s.sampleBusy}
              onSample={() => void addSampleFiles(session, tool)}
            />
            {entry?.idleEditor && entry.input !== "files-or-text" && editorView}
          </>
        )}
        {s.state === "ready" && (
          <>
            {!entry?.ownsFileList && (
              <FileList items={s.items} buttons={focus.removeButtons.current} onRemove={session.removeItem} />
            )}
            {(entry?.quality || n < perRun || perRun > 1) && (
              <ReadyRow tool={tool} quality={entry?.quality ? s.quality : undefined} canAdd={n < perRun} canStartOver={perRun > 1} session={session} />
            )}
            {editorView}
            {editorFailed && <p className="card-warning">{EDITOR_FAILED}</p>}
            {runButtonView}
          </>
        )}
        {s.state === "working" && (
          <WorkingPanel tool={tool} state={s} online={online} groupRef={focus.progressGroup} onCancel={session.cancel} />
        )}
        {s.state === "done" && (
          <ResultsPanel
            results={s.results}
            note={resultsNote(tool, { fileCount: s.lastRun.fileCount, onText: s.lastRun.onText, allLocal: s.allLocal })}
            heading={resultsHeading(tool, s.results)}
            notes={s.notes.length > 0 ? s.notes.join(" ") : undefined}
            headingRef={focus.resultsHeading}
            canShare={s.canShare}
            onDownload={downloadResult}
            onDownloadAll={downloadAll}
            onShare={() => void shareResults(session, tool)}
            onReset={session.reset}
            related={tool.related}
            preview={preview}
            previewOnly={tool.openOnly === true}
            toolName={tool.name}
            toolUrl={tool.url}
            announce={session.announce}
          />
        )}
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

/** "Download all": the results one after another, the earlier round stopped; stopped on leaving. */
function useDownloadAll(session: ToolSession): () => void {
  const stopDownloads = useRef<(() => void) | null>(null);
  useEffect(() => () => stopDownloads.current?.(), []);
  return useCallback(() => {
    stopDownloads.current?.();
    stopDownloads.current = downloadInTurn(
      session.getState().results,
      downloadResult,
      (run, ms) => window.setTimeout(run, ms),
      (timer) => window.clearTimeout(timer as number),
      NATIVE ? DOWNLOAD_GAP_MS.host : DOWNLOAD_GAP_MS.browser,
    );
  }, [session]);
}

/** Files handed over from Home: once when shown, then on every hand-off for this tool. */
function useHandedOffFiles(session: ToolSession, slug: string): void {
  useEffect(() => {
    const take = () => {
      const files = takeHandedOffFiles(slug);
      if (files.length > 0) session.addFiles(files);
    };
    take();
    const onHandoff = (event: Event) => {
      if ((event as CustomEvent).detail === slug) take();
    };
    window.addEventListener(HANDOFF_EVENT, onHandoff);
    return () => window.removeEventListener(HANDOFF_EVENT, onHandoff);
  }, [session, slug]);
}

type LoadedEditor = { component: ComponentType<ToolEditorProps> };

/** The editor module: loaded the first time it is to be shown, kept for the page's life. */
function useToolEditor(entry: ToolRegistryEntry | undefined, wanted: boolean): { editor: LoadedEditor | null; editorFailed: boolean } {
  const [editor, setEditor] = useState<LoadedEditor | null>(null);
  const [editorFailed, setEditorFailed] = useState(false);
  const editorAsked = useRef(false);
  useEffect(() => {
    if (!wanted || editorAsked.current || !entry?.editor) return;
    editorAsked.current = true;
    entry.editor().then(
      (component) => setEditor({ component: component as ComponentType<ToolEditorProps> }),
      (failure) => {
        console.error("[tool-widget] editor", failure);
        setEditorFailed(true);
      },
    );
  }, [wanted, entry]);
  return { editor, editorFailed };
}

/** Where the focus goes: to what each state shows first, to the run button once it can run, to the next remove button after a removal. */
function useFocusFollowsState(
  state: WidgetPhase,
  focusAfterRemoval: WidgetState["focusAfterRemoval"],
  runDisabled: boolean,
  editor: LoadedEditor | null,
) {
  const dropInput = useRef<HTMLInputElement | null>(null);
  const runButton = useRef<HTMLButtonElement | null>(null);
  const progressGroup = useRef<HTMLDivElement | null>(null);
  const resultsHeading = useRef<HTMLHeadingElement | null>(null);
  const errorPanel = useRef<HTMLDivElement | null>(null);
  const removeButtons = useRef(new Map<number, HTMLButtonElement>());
  const previous = useRef(state);
  useEffect(() => {
    const from = previous.current;
    previous.current = state;
    if (from === state) return;
    if (state === "done") resultsHeading.current?.focus();
    else if (state === "error") errorPanel.current?.focus();
    else if (state === "working") progressGroup.current?.focus();
    else if (state === "ready") runButton.current?.focus();
    else if (state === "idle") dropInput.current?.focus();
  }, [state]);
  useEffect(() => {
    if (state !== "ready" || runDisabled) return;
    if (document.activeElement === document.body || document.activeElement === null) runButton.current?.focus();
  }, [state, runDisabled, editor]);
  useEffect(() => {
    if (focusAfterRemoval) removeButtons.current.get(focusAfterRemoval.itemId)?.focus();
  }, [focusAfterRemoval]);
  return { dropInput, runButton, progressGroup, resultsHeading, errorPanel, removeButtons };
}

/** While working, the panel keeps at least the height it had before. */
function useHeightKeptWhileWorking(state: WidgetPhase): { body: RefObject<HTMLDivElement | null>; minHeight: number | undefined } {
  const body = useRef<HTMLDivElement | null>(null);
  const heights = useRef({ idle: 0, last: 0 });
  useLayoutEffect(() => {
    const element = body.current;
    if (!element || state === "working") return;
    heights.current.last = element.offsetHeight;
    if (state === "idle") heights.current.idle = element.offsetHeight;
  });
  const minHeight = state === "working" ? Math.max(heights.current.idle, heights.current.last) : undefined;
  return { body, minHeight };
}

async function shareResults(session: ToolSession, tool: ToolView): Promise<void> {
  const module = await loadShareModule();
  if (!module) return;
  try {
    await navigator.share({ files: module.outputsToFiles(session.getState().results) });
  } catch (failure) {
    if ((failure as { name?: string } | null)?.name === "AbortError") return;
    const answer = await module.shareLinkNatively(tool.url, tool.name);
    if (answer === "unavailable") session.announce("This browser couldn't share the file. Use Download instead.");
  }
}

async function addSampleFiles(session: ToolSession, tool: ToolView): Promise<void> {
  const kind = sampleKind(tool);
  if (!kind) return;
  session.setSampleBusy(true);
  try {
    session.addFiles(await makeSampleFiles(kind, tool));
  } catch {
    session.setNotice("The sample file couldn't be created. Use one of your own files.");
  } finally {
    session.setSampleBusy(false);
  }
}

interface RunButtonProps {
  label: string;
  disabled: boolean;
  reason: string | undefined;
  buttonRef: RefObject<HTMLButtonElement | null>;
  onRun: () => void;
}

function RunButton({ label, disabled, reason, buttonRef, onRun }: RunButtonProps): ReactElement {
  const reasonId = useId();
  return (
    <div className="run-row">
      <button
        ref={buttonRef}
        type="button"
        className="btn-gloss-lg run-button focus-ring"
        disabled={disabled}
        aria-describedby={reason ? reasonId : undefined}
        onClick={onRun}
      >
        {label}
        <span aria-hidden="true">→</span>
      </button>
      {reason && (
        <p className="run-blocked" id={reasonId}>
          {reason}
        </p>
      )}
    </div>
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

interface WorkingPanelProps {
  tool: ToolView;
  state: WidgetState;
  online: boolean;
  groupRef: RefObject<HTMLDivElement | null>;
  onCancel: () => void;
}

/** The run's progress, in a group that takes the focus and names what is happening where. */
function WorkingPanel({ tool, state: s, online, groupRef, onCancel }: WorkingPanelProps): ReactElement {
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

interface TextEntryProps {
  value: string;
  onChange: (text: string) => void;
  onFiles: (files: File[]) => void;
}

function TextEntry({ value, onChange, onFiles }: TextEntryProps): ReactElement {
  const id = useId();
  const noteId = useId();
  const view = useMemo(() => textEntryView(value), [value]);
  // A paste too long for the box never reaches it: the text is taken here, the box shows its start.
  const onPaste = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    if (view.clipped) return;
    const area = event.currentTarget;
    const text = longPaste(value, area.selectionStart, area.selectionEnd, event.clipboardData.getData("text/plain"));
    if (text === null) return;
    event.preventDefault();
    onChange(text);
  };
  // Text dragged in from elsewhere is taken as a paste is, whatever its length: the web view
  // lays a long dropped line out as slowly as a pasted one. A drag out of the box itself stays
  // the web view's own move.
  const draggingOut = useRef(false);
  const takesDrop = (data: DataTransfer | null): data is DataTransfer =>
    !!data && !view.clipped && !draggingOut.current && !dragCarriesFiles(data.types) && Array.from(data.types).includes("text/plain");
  // Files dragged from a file manager onto the box are taken as the drop zone takes them: the
  // box would only get their addresses, which the web view strips.
  const takesFiles = (data: DataTransfer | null): boolean => !!data && !draggingOut.current && dragCarriesFiles(data.types);
  const onDragOver = (event: DragEvent<HTMLTextAreaElement>) => {
    if (!takesDrop(event.dataTransfer) && !takesFiles(event.dataTransfer)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = "copy";
  };
  const onDrop = (event: DragEvent<HTMLTextAreaElement>) => {
    if (takesFiles(event.dataTransfer)) {
      event.preventDefault();
      const files = filesOfDrop(event);
      if (files.length > 0) onFiles(files);
      return;
    }
    if (!takesDrop(event.dataTransfer)) return;
    event.preventDefault();
    const area = event.currentTarget;
    onChange(insertedText(value, area.selectionStart, area.selectionEnd, event.dataTransfer.getData("text/plain")));
  };
  return (
    <div className="text-entry">
      <label htmlFor={id} className="text-entry-label">
        Or type or paste text
      </label>
      <textarea
        id={id}
        rows={6}
        spellCheck={false}
        autoComplete="off"
        autoCorrect="off"
        autoCapitalize="off"
        placeholder="Type or paste text here"
        value={view.shown}
        readOnly={view.clipped}
        aria-describedby={view.clipped ? noteId : undefined}
        onPaste={onPaste}
        onDragStart={() => (draggingOut.current = true)}
        onDragEnd={() => (draggingOut.current = false)}
        onDragOver={onDragOver}
        onDrop={onDrop}
        onChange={(event) => onChange(event.target.value)}
      />
      {view.clipped && (
        <p className="text-entry-note" id={noteId}>
          {view.note}{" "}
          <button type="button" className="card-text-button focus-ring" onClick={() => onChange("")}>
            Clear text
          </button>
        </p>
      )}
    </div>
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

function FileList({
  items,
  buttons,
  onRemove,
}: {
  items: readonly WidgetItem[];
  buttons: Map<number, HTMLButtonElement>;
  onRemove: (id: number) => void;
}): ReactElement {
  return (
    <ul className="tool-files" aria-label="Selected files">
      {items.map((item) => (
        <li key={item.id} className="file-row">
          <FileBadge ext={fileBadgeExt(item.file.name)} size={38} tight />
          <span className="file-row-name">{item.file.name}</span>
          <span className="file-row-size">{formatBytes(item.file.size)}</span>
          <button
            type="button"
            className="file-row-remove focus-ring"
            aria-label={`Remove ${item.file.name}`}
            ref={(element) => {
              if (element) buttons.set(item.id, element);
              else buttons.delete(item.id);
            }}
            onClick={() => onRemove(item.id)}
          >
            <X size={16} aria-hidden="true" />
          </button>
        </li>
      ))}
    </ul>
  );
}
