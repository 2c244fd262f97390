// Home: the greeting, the drop zone and the tools suggested for the picked files, quick tools,
// Recent runs and the question on usage statistics.

import { useEffect, useRef, useState, type DragEvent, type ReactElement } from "react";
import { ArrowDown, FolderOpen, X } from "lucide-react";
import { trackEvent } from "../../host/analytics";
import { nameExtension } from "../runtime/badges";
import { findCategory, findTool, type ToolDescriptor } from "../runtime/catalogue";
import { focusRing, sectionLabel, textLink } from "../../toolkit/controls";
import { FileBadge } from "../runtime/FileBadge";
import {
  dragMayCarryFiles,
  formatDayTime,
  greetingFor,
  openWithTool,
  pickedTitle,
  QUICK_TOOLS,
  recentRowView,
  suggestionNote,
  suggestTools,
} from "./home";
import { NATIVE } from "../../host/hostBridge";
import { DEVICE_NOUN, FILE_MANAGER_NAME, MOD_KEY_LABEL } from "../../host/platform";
import { setPrefs, shortenHomePath, usePrefs } from "../../host/prefs";
import { clearRecent, useRecentRuns, type RecentRun } from "../../host/recent";
import { navigate } from "../runtime/routes";
import { showInFolder } from "../runtime/saving";
import { OPEN_FILES_EVENT } from "./shortcuts";

export function HomePage(): ReactElement {
  const prefs = usePrefs();
  const inputRef = useRef<HTMLInputElement | null>(null);
  const [picked, setPicked] = useState<File[]>([]);
  const openPicker = () => inputRef.current?.click();

  useEffect(() => {
    window.addEventListener(OPEN_FILES_EVENT, openPicker);
    return () => window.removeEventListener(OPEN_FILES_EVENT, openPicker);
  }, []);

  return (
    <div className="home-page">
      <header>
        <h1 className="page-title">{greetingFor(new Date())}</h1>
        <p className="page-lead">Drop any file. Vorn picks the tool, or you choose.</p>
      </header>
      {prefs.analytics === null && <AnalyticsConsentCard />}
      <input
        ref={inputRef}
        type="file"
        multiple
        hidden
        data-testid="home-file-input"
        onChange={(event) => {
          const files = Array.from(event.target.files ?? []);
          event.target.value = "";
          if (files.length > 0) setPicked(files);
        }}
      />
      {picked.length > 0 ? (
        <SuggestionCard files={picked} onClear={() => setPicked([])} />
      ) : (
        <DropZone saveFolder={prefs.saveFolder} onOpen={openPicker} onFiles={setPicked} />
      )}
      <QuickTools />
      <RecentList />
    </div>
  );
}

function DropZone({
  saveFolder,
  onOpen,
  onFiles,
}: {
  saveFolder: string | null;
  onOpen: () => void;
  onFiles: (files: File[]) => void;
}): ReactElement {
  const [over, setOver] = useState(false);
  // The drag itself lists only "text/uri-list" here; the files come with the drop.
  const onDragOver = (event: DragEvent<HTMLButtonElement>) => {
    if (!dragMayCarryFiles(Array.from(event.dataTransfer.types))) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = "copy";
    setOver(true);
  };
  return (
    <button
      type="button"
      className={"home-drop d-drop " + focusRing + (over ? " is-over" : "")}
      onClick={onOpen}
      onDragEnter={onDragOver}
      onDragOver={onDragOver}
      onDragLeave={(event) => {
        if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setOver(false);
      }}
      onDrop={(event) => {
        event.preventDefault();
        setOver(false);
        const files = Array.from(event.dataTransfer.files);
        if (files.length > 0) onFiles(files);
      }}
    >
      <span className="home-drop-icon d-glossy" aria-hidden="true">
        <ArrowDown size={24} />
      </span>
      <span className="home-drop-title">Drop files here</span>
      <span className="home-drop-hint">
        PDF, HEIC, JPG, PNG, WEBP, Office files and more · or press <b>{MOD_KEY_LABEL}O</b>
        {" · "}
        {saveFolder ? (
          <>
            saving starts in <b>{shortenHomePath(saveFolder)}</b>
          </>
        ) : (
          "you choose where each result is saved"
        )}
      </span>
    </button>
  );
}

function SuggestionCard({ files, onClear }: { files: File[]; onClear: () => void }): ReactElement {
  const first = files[0]!;
  const tools = suggestTools(files);
  return (
    <section className="home-suggest d-drop" aria-label="Picked files">
      <div className="home-suggest-head">
        <FileBadge ext={nameExtension(first.name) || "file"} size={40} dark />
        <div className="home-suggest-title">
          <div className="home-picked-name">{pickedTitle(files)}</div>
          <div className="home-suggest-lead">
            {tools.length > 0 ? "Open with" : "No tool opens this kind of file. Pick a tool from the sidebar."}
          </div>
        </div>
        <button type="button" className={"icon-button " + focusRing} aria-label="Clear the picked files" onClick={onClear}>
          <X size={18} />
        </button>
      </div>
      {tools.length > 0 && (
        <div className="home-suggest-grid">
          {tools.map((tool, index) => (
            <button
              key={tool.slug}
              type="button"
              className={"home-suggestion " + focusRing + (index === 0 ? " is-best" : "")}
              data-tool={tool.slug}
              onClick={() => openWithTool(tool, files, navigate)}
            >
              <FileBadge tool={tool.slug} size={34} dark />
              <span>
                <span className="home-tool-name">{tool.name}</span>
                <span className="home-tool-meta">{suggestionNote(tool, index)}</span>
              </span>
            </button>
          ))}
        </div>
      )}
    </section>
  );
}

function QuickTools(): ReactElement {
  const tools = QUICK_TOOLS.map((slug) => findTool(slug)).filter((tool): tool is ToolDescriptor => tool !== undefined);
  return (
    <section className="home-section">
      <h2 className={sectionLabel}>Quick tools</h2>
      <div className="home-tool-grid">
        {tools.map((tool) => (
          <a key={tool.slug} href={"#" + tool.url} className={"home-tool " + focusRing}>
            <FileBadge tool={tool.slug} size={36} dark />
            <span>
              <span className="home-tool-name">{tool.name}</span>
              <span className="home-tool-meta">{findCategory(tool.categorySlug)?.name}</span>
            </span>
          </a>
        ))}
      </div>
    </section>
  );
}

export function RecentList(): ReactElement | null {
  const runs = useRecentRuns();
  if (runs.length === 0) return null;
  const now = Date.now();
  return (
    <section className="home-section">
      <div className="home-recent-head">
        <h2 className={sectionLabel}>Recent</h2>
        <span className="home-recent-note">
          Stored on this {DEVICE_NOUN} only
          <button type="button" className={textLink} onClick={clearRecent}>
            Clear
          </button>
        </span>
      </div>
      <div className="home-recent" role="list">
        {runs.map((run) => (
          <RecentRunRow key={run.id} run={run} now={now} />
        ))}
      </div>
    </section>
  );
}

export function RecentRunRow({ run, now }: { run: RecentRun; now: number }): ReactElement {
  const view = recentRowView(run, NATIVE);
  const { action } = view;
  return (
    <div className="recent-row" role="listitem">
      {view.badgeExt === undefined ? (
        <FileBadge tool={String(run.tool)} size={36} dark />
      ) : (
        <FileBadge ext={view.badgeExt} size={36} dark />
      )}
      <div className="recent-row-name">
        <div className="recent-row-title">{view.title}</div>
        <div className="recent-row-tool">{view.toolName}</div>
      </div>
      <div className="recent-row-time">{typeof run.at === "number" ? formatDayTime(run.at, now) : ""}</div>
      <div className={"recent-row-status" + (view.saved ? " is-saved" : "")}>
        <span className="recent-row-dot" aria-hidden="true" />
        {view.saved ? "Saved" : "Done"}
      </div>
      <div className="recent-row-action">
        {action.kind === "reveal" && (
          <button
            type="button"
            className={textLink + " recent-reveal"}
            title={"Show in " + FILE_MANAGER_NAME}
            onClick={() => void showInFolder(action.path).catch(() => undefined)}
          >
            <FolderOpen size={13} aria-hidden="true" />
            Reveal
          </button>
        )}
        {action.kind === "run-again" && (
          <a className={textLink} href={"#" + action.url}>
            Run again
          </a>
        )}
      </div>
    </div>
  );
}

export function AnalyticsConsentCard(): ReactElement {
  return (
    <section className="consent-card" aria-label="Usage statistics">
      <div className="consent-text">
        <h2 className="consent-title">Help improve Vorn?</h2>
        <p className="consent-body">
          Share anonymous usage statistics: which screens and tools you open, how many files a run had, the app version.
          Never file names, contents or your email. You can change this in Settings.
        </p>
      </div>
      <div className="consent-actions">
        <button
          type="button"
          className={"consent-yes " + focusRing}
          onClick={() => {
            setPrefs({ analytics: "on" });
            trackEvent("analytics_opt_in");
            trackEvent("app_open");
          }}
        >
          Share statistics
        </button>
        <button type="button" className={"consent-no " + focusRing} onClick={() => setPrefs({ analytics: "off" })}>
          No thanks
        </button>
      </div>
    </section>
  );
}
