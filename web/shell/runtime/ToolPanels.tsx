// The panels the tool widget shows while a run goes on, after it succeeded and after it failed.
// They hold no state of the run: the widget gives them everything and takes the user's choices.

import { useCallback, useEffect, useId, useRef, useState, type AnchorHTMLAttributes, type ComponentType, type ReactElement, type Ref } from "react";
import { Check, Copy, ExternalLink, RotateCw } from "lucide-react";
import { FileBadge } from "./FileBadge";
import { NATIVE } from "../../host/hostBridge";
import { loadPdfViewer } from "./pdfViewer";
import { loadShareModule, type SharePanelProps } from "./sharing";
import { activityLine, fileBadgeExt, hasRightToLeftText, textResultView } from "./toolTexts";
import { countNoun, formatBytes } from "../../toolkit/format";
import type { ResultItem } from "./toolSession";

// ---- progress --------------------------------------------------------------------------------

export interface ProgressPanelProps {
  label: string;
  percent: number;
  indeterminate: boolean;
  server: boolean;
  localLabel?: string;
  /**
   * A running stage that reports no progress of its own, named with the seconds it has run: the
   * line changes once a second, where a sweep would be painted at frame rate through a long encode.
   */
  activity?: string;
  onCancel: () => void;
}

/** Whole seconds since `key` last changed, ticking while it is not empty. */
function useSecondsOf(key: string): number {
  const [counted, setCounted] = useState({ key, seconds: 0 });
  useEffect(() => {
    if (!key) return undefined;
    const started = Date.now();
    const timer = setInterval(() => setCounted({ key, seconds: Math.floor((Date.now() - started) / 1000) }), 1000);
    return () => clearInterval(timer);
  }, [key]);
  return counted.key === key ? counted.seconds : 0;
}

export function ProgressPanel({ label, percent, indeterminate, server, localLabel, activity = "", onCancel }: ProgressPanelProps): ReactElement {
  const seconds = useSecondsOf(activity);
  const valueText = indeterminate
    ? `${percent} percent, converting on the server`
    : activity
      ? `${percent} percent, ${activity.charAt(0).toLowerCase()}${activity.slice(1)}`
      : `${percent} percent`;
  return (
    <div className="progress-panel">
      <div className="progress-top">
        <span className="progress-label">{label}</span>
        <span className="progress-percent" aria-hidden="true">
          {percent}%
        </span>
      </div>
      {activity && (
        <p className="progress-activity" aria-hidden="true">
          {activityLine(activity, seconds)}
        </p>
      )}
      <div
        className="progress-bar"
        role="progressbar"
        aria-label={label}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent}
        aria-valuetext={valueText}
      >
        <div className="progress-fill" style={{ width: `${percent}%` }} />
        {indeterminate && <div className="vorn-indeterminate" />}
      </div>
      <div className="progress-foot">
        <span className="progress-where">
          <span className={`progress-dot${server ? " is-server" : ""}`} aria-hidden="true" />
          {server ? "Secure server pass · file deleted on completion" : (localLabel ?? "Processing locally · zero upload")}
        </span>
        <button type="button" className="panel-text-button focus-ring" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </div>
  );
}

// ---- results ---------------------------------------------------------------------------------

/** An interface route opens in place (fragment navigation); any other address in a new context. */
export function AppLink({
  address,
  prefetch: _prefetch,
  ...rest
}: { address: string; prefetch?: unknown } & AnchorHTMLAttributes<HTMLAnchorElement>): ReactElement {
  if (address.startsWith("/") && !address.startsWith("//")) return <a {...rest} href={"#" + address} />;
  return <a {...rest} href={address} target="_blank" rel="noopener" />;
}

export function DownloadRow({ name, bytes, onDownload }: { name: string; bytes: number; onDownload: () => void }): ReactElement {
  const size = formatBytes(bytes);
  return (
    <button type="button" className="download-row focus-ring" aria-label={`Download ${name}, ${size}`} onClick={onDownload}>
      <FileBadge ext={fileBadgeExt(name)} size={38} tight />
      <span className="download-row-text">
        <span className="download-row-name">{name}</span>
        <span className="download-row-size">{size}</span>
      </span>
      <span className="download-row-arrow" aria-hidden="true">
        ↓
      </span>
    </button>
  );
}

/** Writes the text to the clipboard; with a text area, falls back to selecting it and copying. */
export async function copyToClipboard(text: string, area: HTMLTextAreaElement | null): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    if (!area) return false;
    try {
      area.focus();
      area.select();
      return document.execCommand("copy");
    } catch {
      return false;
    }
  }
}

const COPY_STATE_MS = 2500;

export function TextResultPanel({ label, text }: { label: string; text: string }): ReactElement {
  const view = textResultView(text);
  const [copy, setCopy] = useState<"none" | "copied" | "failed">("none");
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const area = useRef<HTMLTextAreaElement | null>(null);
  const areaId = useId();
  const noteId = useId();
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  const onCopy = async () => {
    const ok = await copyToClipboard(text, view.clipped ? null : area.current);
    setCopy(ok ? "copied" : "failed");
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopy("none"), COPY_STATE_MS);
  };
  const failedText = "Couldn't copy. Select the text and copy it yourself.";
  return (
    <div className="text-result">
      <div className="text-result-head">
        <label htmlFor={areaId} className="text-result-label">
          {label}
        </label>
        <button type="button" className="panel-small-button focus-ring" onClick={() => void onCopy()}>
          {copy === "copied" ? <Check size={14} aria-hidden="true" /> : <Copy size={14} aria-hidden="true" />}
          {copy === "copied" ? "Copied" : "Copy text"}
        </button>
      </div>
      <textarea
        id={areaId}
        ref={area}
        readOnly
        rows={view.rows}
        spellCheck={false}
        dir="auto"
        className={`text-result-area${hasRightToLeftText(view.shown) ? " is-proportional" : ""}`}
        value={view.shown}
        aria-describedby={view.clipped ? noteId : undefined}
      />
      {view.clipped && (
        <p className="text-result-note" id={noteId}>
          {view.clipNote}
        </p>
      )}
      {copy === "failed" && <p className="text-result-warning">{failedText}</p>}
      <div className="sr-only" aria-live="polite">
        {copy === "copied" ? "Copied to the clipboard." : copy === "failed" ? failedText : ""}
      </div>
    </div>
  );
}

type Viewer = ComponentType<{ file: Blob; name: string; onUnreadable?: () => void }>;

export function PdfPreview({ result, onUnreadable }: { result: ResultItem; onUnreadable?: () => void }): ReactElement {
  const [viewer, setViewer] = useState<{ component: Viewer } | "failed" | null>(null);
  useEffect(() => {
    let live = true;
    loadPdfViewer().then(
      (component) => live && setViewer({ component }),
      () => live && setViewer("failed"),
    );
    return () => {
      live = false;
    };
  }, []);
  if (viewer === null) return <div className="pdf-preview-slot">Opening the PDF…</div>;
  if (viewer === "failed") {
    return (
      <div className="pdf-preview-slot">
        The viewer couldn't load. Check your connection and refresh the page, or download the PDF to open it.
      </div>
    );
  }
  const Component = viewer.component;
  return <Component file={result.blob} name={result.name} onUnreadable={onUnreadable} />;
}

/** The share panel of the share module, where this build has it. */
function SharePanelSlot(props: SharePanelProps): ReactElement | null {
  const [panel, setPanel] = useState<{ component: ComponentType<SharePanelProps> } | null>(null);
  useEffect(() => {
    let live = true;
    void loadShareModule().then((module) => {
      if (live && module) setPanel({ component: module.SharePanel });
    });
    return () => {
      live = false;
    };
  }, []);
  if (!panel) return null;
  const Panel = panel.component;
  return <Panel {...props} />;
}

export interface ResultsPanelProps {
  results: readonly ResultItem[];
  note: string;
  headingRef: Ref<HTMLHeadingElement>;
  canShare: boolean;
  onDownload: (result: ResultItem) => void;
  onDownloadAll: () => void;
  onShare: () => void;
  onReset: () => void;
  related: readonly { name: string; url: string }[];
  preview?: ResultItem;
  previewOnly: boolean;
  heading?: string;
  notes?: string;
  toolName: string;
  toolUrl: string;
  announce: (text: string) => void;
}

function ResetButton({ previewOnly, onReset }: { previewOnly: boolean; onReset: () => void }): ReactElement {
  return (
    <button type="button" className="card-button card-button-secondary focus-ring" onClick={onReset}>
      {previewOnly ? "Open another PDF" : "Start over"}
    </button>
  );
}

export function ResultsPanel(props: ResultsPanelProps): ReactElement {
  const { results, previewOnly, preview } = props;
  const notesId = useId();
  const several = results.length > 1;
  const texts = results.filter((result) => result.text !== undefined);
  // A preview that cannot be opened is the whole outcome: no banner saying it is open.
  const [unreadable, setUnreadable] = useState(false);
  const markUnreadable = useCallback(() => setUnreadable(true), []);
  const failed = preview !== undefined && unreadable;
  return (
    <div className="results-panel">
      {!failed && (
        <div className="results-banner">
          <span className="results-check" aria-hidden="true">
            <Check size={22} strokeWidth={3} />
          </span>
          <div className="results-banner-text">
            <h2
              className="results-heading focus-ring"
              tabIndex={-1}
              ref={props.headingRef}
              aria-describedby={props.notes ? notesId : undefined}
            >
              {props.heading ?? `Done, ${countNoun(results.length)} ready`}
            </h2>
            <p className="results-note">{props.note}</p>
            {props.notes && (
              <p className="results-notes" id={notesId}>
                {props.notes}
              </p>
            )}
          </div>
        </div>
      )}
      {preview && (
        <>
          <PdfPreview result={preview} onUnreadable={markUnreadable} />
          {/* The host's web view opens no new windows and saves only named downloads, so there the
              link would do nothing; the preview above already shows the PDF and Download saves it. */}
          {!previewOnly && !NATIVE && !failed && (
            <a className="results-preview-link text-link-light focus-ring" href={preview.url} target="_blank" rel="noopener">
              Open the preview in a new tab <ExternalLink size={13} aria-hidden="true" />
            </a>
          )}
        </>
      )}
      {texts.map((result, index) => (
        <TextResultPanel key={index} label={several ? result.name : "Result"} text={result.text!} />
      ))}
      {!previewOnly && !failed && (
        <section className="results-files" aria-labelledby={notesId + "-files"}>
          <h3 className="results-files-head" id={notesId + "-files"}>
            Your files
          </h3>
          <ul className="results-list">
            {results.map((result, index) => (
              <li key={index}>
                <DownloadRow name={result.name} bytes={result.bytes} onDownload={() => props.onDownload(result)} />
              </li>
            ))}
          </ul>
        </section>
      )}
      <div className="results-actions">
        {!previewOnly && !failed && (
          <button type="button" className="btn-gloss card-button focus-ring" onClick={props.onDownloadAll}>
            {several ? "Download all" : "Download"}
          </button>
        )}
        {props.canShare && !previewOnly && !failed && (
          <button type="button" className="card-button card-button-secondary focus-ring" onClick={props.onShare}>
            {several ? "Share files" : "Share file"}
          </button>
        )}
        <ResetButton previewOnly={previewOnly} onReset={props.onReset} />
      </div>
      {!failed && <SharePanelSlot toolName={props.toolName} path={props.toolUrl} announce={props.announce} />}
      {!failed && props.related.length > 0 && (
        <nav className="results-next" aria-label="Next tools">
          <span className="results-next-word">Next:</span>
          {props.related.map((tool) => (
            <AppLink key={tool.url} address={tool.url} className="results-next-link focus-ring">
              {tool.name}
            </AppLink>
          ))}
        </nav>
      )}
    </div>
  );
}

// ---- error -----------------------------------------------------------------------------------

export interface ErrorPanelProps {
  title: string;
  message: string;
  focusRef: Ref<HTMLDivElement>;
  onRetry: () => void;
  onReset: () => void;
}

export function ErrorPanel({ title, message, focusRef, onRetry, onReset }: ErrorPanelProps): ReactElement {
  const titleId = useId();
  const messageId = useId();
  return (
    <div
      className="error-panel focus-ring"
      role="group"
      tabIndex={-1}
      ref={focusRef}
      aria-labelledby={titleId}
      aria-describedby={messageId}
    >
      <div className="error-banner">
        <span className="error-mark" aria-hidden="true">
          !
        </span>
        <div>
          <p className="error-title" id={titleId}>
            {title}
          </p>
          <p className="error-message" id={messageId}>
            {message}
          </p>
        </div>
      </div>
      <div className="results-actions">
        <button type="button" className="btn-gloss card-button focus-ring" onClick={onRetry}>
          <RotateCw size={15} aria-hidden="true" /> Try again
        </button>
        <button type="button" className="card-button card-button-secondary focus-ring" onClick={onReset}>
          Start over
        </button>
      </div>
    </div>
  );
}
