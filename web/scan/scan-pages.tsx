// The editor of the scan tools: which photo to set, its corners, turn and flattened
// preview, the page order (documents), front and back (ID cards) and the output settings.

import { useCallback, useEffect, useMemo, useState, type ReactElement } from "react";
import { useBlocked } from "../toolkit/use-blocked";
import type { ToolEditorProps, ToolOptions } from "../toolkit/contract";
import { useLatest } from "../toolkit/use-latest";
import { CameraCapture, hasFinePointer } from "../toolkit/camera";
import { SegmentedControl, SettingsPanel, smallButton, StatusLine } from "../toolkit/editor-controls";
import { CornerEditor } from "./scan-corner-editor";
import {
  blockedReason,
  DEFAULT_FILTER_BY_MODE,
  displayIndexes,
  pageLabel,
  REMOVE_TO_CONTINUE,
  staleOptionChanges,
  withPageEntry,
  type PageEntry,
  type ScanEditorMode,
} from "./scan-pages-state";
import {
  FILTER_OPTIONS,
  FULL_FRAME_QUAD,
  fileKeys,
  getScanPreview,
  isScanFilter,
  isUsableQuad,
  pageOptions,
  paperOption,
  prunePreviews,
  renderScanResultPreview,
  type ScanFilter,
  type ScanPreview,
  type ScanQuad,
} from "./scan-pipeline";

const PREVIEW_DELAY_MS = 120;
const GLARE_NOTE =
  "Glare in the photo can't be removed: retake it in even, indirect light if a bright streak covers your photo or the machine-readable lines.";

type PreviewState = ScanPreview | { error: string };
const isError = (state: PreviewState | undefined): state is { error: string } => !!state && "error" in state;

function errorText(failure: unknown, name: string): string {
  const message = (failure as { userMessage?: unknown } | null)?.userMessage;
  return typeof message === "string" && message ? message : `We couldn't read ${name}.`;
}

export interface ScanPagesEditorProps extends ToolEditorProps {
  mode: ScanEditorMode;
}

export function ScanPagesEditor({ files, options, onChange, disabled, onAddFiles, mode }: ScanPagesEditorProps): ReactElement {
  const keys = useMemo(() => fileKeys(files), [files]);
  const [chosen, setChosen] = useState<string | null>(null);
  const [showResult, setShowResult] = useState(false);
  const [announcement, setAnnouncement] = useState("");
  // Asked before the first paint: a camera button added after it would push down what follows.
  const [finePointer] = useState(hasFinePointer);
  const cameraOffered = finePointer && typeof onAddFiles === "function";

  const update = useCallback((changes: ToolOptions) => onChange((previous) => ({ ...previous, ...changes })), [onChange]);
  const previews = useScanPreviews(files, keys);
  useBlocked(blockedReason(keys.map((k) => previews[k]).find(isError)?.error, mode, files.length), options, onChange);
  useStaleEntriesDropped(keys, files.length, options, update);

  const display = useMemo(() => displayIndexes(files, options, mode), [files, options, mode]);
  const selectedIndex = display.find((i) => keys[i] === chosen) ?? display[0];
  const selectedKey = selectedIndex === undefined ? undefined : keys[selectedIndex];
  const selectedFile = selectedIndex === undefined ? undefined : files[selectedIndex];
  const preview = selectedKey ? previews[selectedKey] : undefined;
  const entry = selectedKey ? pageOptions(options, selectedKey) : {};
  const ready = preview && !isError(preview) ? preview : undefined;
  const quad: ScanQuad = entry.quad && isUsableQuad(entry.quad) ? entry.quad : (ready?.guess ?? FULL_FRAME_QUAD);
  const rot = entry.rot ?? 0;
  const filter = isScanFilter(options.filter) ? options.filter : DEFAULT_FILTER_BY_MODE[mode];
  const position = selectedIndex === undefined ? 0 : display.indexOf(selectedIndex);
  const resultUrl = useFlattenedPreview(showResult, selectedFile, ready, quad, rot, filter);

  const writePage = (changes: PageEntry) => {
    if (!selectedKey) return;
    onChange((previous) => withPageEntry(previous, selectedKey, changes));
  };
  const choose = (index: number) => {
    setChosen(keys[index]!);
    setShowResult(false);
  };
  const movePage = (at: number, by: -1 | 1) => {
    const order = display.map((i) => keys[i]!);
    const to = at + by;
    [order[at], order[to]] = [order[to]!, order[at]!];
    update({ order });
    setAnnouncement(`Page moved to position ${to + 1} of ${order.length}.`);
  };

  const live = (
    <p className="sr-only scan-live" aria-live="polite">
      {announcement}
    </p>
  );
  if (files.length === 0) {
    return (
      <div className="scan-editor">
        {cameraOffered && <ScanCamera first mode={mode} disabled={disabled} onAddFiles={onAddFiles} />}
        {live}
      </div>
    );
  }

  return (
    <div className="scan-editor">
      <CornersPanel
        heading={mode === "id-card" ? pageLabel(mode, position) : `Page ${position + 1} of ${display.length}`}
        label={pageLabel(mode, position)}
        file={selectedFile}
        hasPage={!!selectedKey}
        mode={mode}
        preview={preview}
        quad={quad}
        rot={rot}
        disabled={disabled}
        showResult={showResult}
        resultUrl={resultUrl}
        onToggleResult={() => setShowResult((on) => !on)}
        onWritePage={writePage}
        onAnnounce={setAnnouncement}
      />

      {files.length > 1 && (
        <PageList
          mode={mode}
          files={files}
          keys={keys}
          display={display}
          previews={previews}
          selectedIndex={selectedIndex}
          disabled={disabled}
          onChoose={choose}
          onMove={movePage}
        />
      )}

      {mode === "id-card" && files.length === 2 && (
        <button
          type="button"
          className={smallButton}
          disabled={disabled}
          onClick={() => {
            update({ swap: options.swap !== true });
            setAnnouncement("Front and back swapped.");
          }}
        >
          Swap front and back
        </button>
      )}
      {mode === "id-card" && files.length === 1 && <StatusLine>Now add a photo of the back with “+ Add more”.</StatusLine>}

      <OutputSettings mode={mode} options={options} filter={filter} disabled={disabled} update={update} />

      {cameraOffered && !(mode === "id-card" && files.length === 2) && <ScanCamera first={false} mode={mode} disabled={disabled} onAddFiles={onAddFiles} />}
      {live}
    </div>
  );
}

/** Each photo's preview, read one after another; a newer file list drops the older one's results. */
function useScanPreviews(files: File[], keys: string[]): Record<string, PreviewState> {
  const [previews, setPreviews] = useState<Record<string, PreviewState>>({});
  useEffect(() => {
    prunePreviews(files);
    let live = true;
    void (async () => {
      for (let i = 0; i < files.length && live; i++) {
        const key = keys[i]!;
        let state: PreviewState;
        try {
          state = await getScanPreview(files[i]!);
        } catch (failure) {
          state = { error: errorText(failure, files[i]!.name) };
        }
        if (live) setPreviews((old) => (old[key] === state ? old : { ...old, [key]: state }));
      }
    })();
    return () => {
      live = false;
    };
  }, [files, keys]);
  return previews;
}

/** Drops the stored entries of photos no longer chosen. */
function useStaleEntriesDropped(keys: string[], fileCount: number, options: ToolOptions, update: (changes: ToolOptions) => void): void {
  const optionsNow = useLatest({ options, update });
  useEffect(() => {
    const { options, update } = optionsNow.current;
    const changes = staleOptionChanges(options, keys, fileCount);
    if (Object.keys(changes).length) update(changes);
  }, [keys, fileCount, optionsNow]);
}

/** The chosen photo flattened, while it is shown, made 120 ms after the last change. */
function useFlattenedPreview(
  shown: boolean,
  file: File | undefined,
  ready: ScanPreview | undefined,
  quad: ScanQuad,
  rot: number,
  filter: ScanFilter,
): string | null {
  const [resultUrl, setResultUrl] = useState<string | null>(null);
  const quadText = quad.join(",");
  const quadNow = useLatest(quad);
  useEffect(() => {
    if (!shown || !file || !ready) return;
    const quad = quadNow.current;
    let live = true;
    let made: string | null = null;
    setResultUrl(null);
    const timer = setTimeout(() => {
      renderScanResultPreview(file, quad, rot, filter).then(
        (url) => {
          if (live) {
            made = url;
            setResultUrl(url);
          } else {
            URL.revokeObjectURL(url);
          }
        },
        () => undefined,
      );
    }, PREVIEW_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
      if (made) URL.revokeObjectURL(made);
    };
  }, [shown, file, ready, quadText, quadNow, rot, filter]);
  return resultUrl;
}

function ScanCamera({ first, mode, disabled, onAddFiles }: { first: boolean; mode: ScanEditorMode; disabled: boolean; onAddFiles: (files: File[]) => void }): ReactElement {
  return (
    <CameraCapture
      mode="photo"
      startLabel={
        first
          ? "Use this computer's camera"
          : mode === "id-card"
            ? "Take a photo of the back with this computer's camera"
            : "Take another photo with this computer's camera"
      }
      shutterLabel={mode === "id-card" ? (first ? "Take photo of the front" : "Take photo of the back") : "Take photo"}
      filePrefix={mode === "id-card" ? "id-card" : mode === "passport" ? "passport" : "scan"}
      {...(first ? { hint: "Hold the page flat and fill the frame. You can adjust the corners next." } : {})}
      onFile={(file) => onAddFiles([file])}
      disabled={!first && disabled}
    />
  );
}

interface CornersPanelProps {
  heading: string;
  /** The photo's name in the list ("Page 2", "Back"). */
  label: string;
  file: File | undefined;
  hasPage: boolean;
  mode: ScanEditorMode;
  preview: PreviewState | undefined;
  quad: ScanQuad;
  rot: number;
  disabled: boolean;
  showResult: boolean;
  resultUrl: string | null;
  onToggleResult: () => void;
  onWritePage: (changes: PageEntry) => void;
  onAnnounce: (text: string) => void;
}

/** The chosen photo: its corners or its flattened preview, and the corner and turn buttons. */
function CornersPanel(props: CornersPanelProps): ReactElement {
  const { heading, label, file, hasPage, mode, preview, quad, rot, disabled, showResult, resultUrl, onToggleResult, onWritePage, onAnnounce } = props;
  const ready = preview && !isError(preview) ? preview : undefined;
  return (
    <SettingsPanel label="Adjust corners">
      <div className="scan-editor-head">
        <div>
          <h3 className="scan-editor-title">{heading}</h3>
          <p className="scan-editor-name">{file?.name}</p>
        </div>
        <button type="button" className={smallButton} aria-pressed={showResult} disabled={!ready} onClick={onToggleResult}>
          {showResult ? "Back to corners" : "Preview result"}
        </button>
      </div>
      {/* As high as the tallest photo shown, from the first paint: nothing under it moves when the
          photo is read, fails or turns into its flattened preview. */}
      <div className="scan-photo-box">
        {!preview && <StatusLine>Loading the photo…</StatusLine>}
        {isError(preview) && <StatusLine tone="warning">{preview.error + REMOVE_TO_CONTINUE}</StatusLine>}
        {ready && !showResult && <CornerEditor preview={ready} quad={quad} disabled={disabled} onChange={(next) => onWritePage({ quad: next })} />}
        {ready && showResult && (
          <div className="scan-result">
            {resultUrl ? (
              <img src={resultUrl} alt={`Flattened preview of ${label.toLowerCase()}`} className="scan-result-image" />
            ) : (
              <StatusLine>Making the preview…</StatusLine>
            )}
          </div>
        )}
      </div>
      <div className="scan-editor-actions">
        <button
          type="button"
          className={smallButton}
          disabled={disabled || !ready?.guess}
          title={ready && !ready.guess ? "No page edge found in this photo" : undefined}
          onClick={() => ready?.guess && onWritePage({ quad: [...ready.guess] })}
        >
          {ready && !ready.guess ? "No edges found" : "Auto corners"}
        </button>
        <button type="button" className={smallButton} disabled={disabled || !ready} onClick={() => onWritePage({ quad: [...FULL_FRAME_QUAD] })}>
          Whole photo
        </button>
        <button
          type="button"
          className={smallButton}
          disabled={disabled || !hasPage}
          onClick={() => {
            const next = (rot + 1) % 4;
            onWritePage({ rot: next });
            onAnnounce(`Rotated to ${next * 90} degrees.`);
          }}
        >
          {rot ? `Rotate (${rot * 90}°)` : "Rotate"}
        </button>
      </div>
      <p className="scan-editor-help">
        {`Drag each corner handle to a corner of the ${mode === "id-card" ? "card" : "page"}, or select a handle and use the arrow keys (Shift moves faster).`}
      </p>
    </SettingsPanel>
  );
}

interface PageListProps {
  mode: ScanEditorMode;
  files: File[];
  keys: string[];
  display: number[];
  previews: Record<string, PreviewState>;
  selectedIndex: number | undefined;
  disabled: boolean;
  onChoose: (index: number) => void;
  onMove: (at: number, by: -1 | 1) => void;
}

/** The photos in their order, each to pick for editing; a document's pages move up and down. */
function PageList({ mode, files, keys, display, previews, selectedIndex, disabled, onChoose, onMove }: PageListProps): ReactElement {
  return (
    <section className="scan-page-list" aria-label={mode === "document" ? "Pages (in PDF order)" : mode === "id-card" ? "Sides" : "Pages"}>
      <h3 className="scan-editor-title">{mode === "document" ? "Pages (in PDF order)" : mode === "id-card" ? "Sides" : "Pages"}</h3>
      <ol className="scan-page-items">
        {display.map((index, at) => {
          const state = previews[keys[index]!];
          const label = pageLabel(mode, at);
          return (
            <li key={keys[index]} className="scan-page-item">
              <button
                type="button"
                className="scan-page-pick focus-ring"
                aria-pressed={index === selectedIndex}
                aria-label={`Edit ${label.toLowerCase()}: ${files[index]!.name}`}
                onClick={() => onChoose(index)}
              >
                <span className="scan-page-thumb">{state && !isError(state) && <img src={state.url} alt="" />}</span>
                <span>{label}</span>
              </button>
              {mode === "document" && (
                <span className="scan-page-moves">
                  <button type="button" className={smallButton} disabled={disabled || at === 0} aria-label={`Move page ${at + 1} earlier`} onClick={() => onMove(at, -1)}>
                    ↑
                  </button>
                  <button
                    type="button"
                    className={smallButton}
                    disabled={disabled || at === display.length - 1}
                    aria-label={`Move page ${at + 1} later`}
                    onClick={() => onMove(at, 1)}
                  >
                    ↓
                  </button>
                </span>
              )}
            </li>
          );
        })}
      </ol>
      {mode === "document" && <p className="scan-editor-help">To remove a page, remove its photo from the file list above.</p>}
    </section>
  );
}

interface OutputSettingsProps {
  mode: ScanEditorMode;
  options: ToolOptions;
  filter: ScanFilter;
  disabled: boolean;
  update: (changes: ToolOptions) => void;
}

/** The filter, and per tool the page size, the card layout or the passport's format. */
function OutputSettings({ mode, options, filter, disabled, update }: OutputSettingsProps): ReactElement {
  const paper = paperOption(options.pageSize);
  return (
    <SettingsPanel label="Output settings">
      <SegmentedControl label="Filter" options={FILTER_OPTIONS} value={filter} disabled={disabled} onChange={(value) => update({ filter: value })} />
      {mode === "document" && (
        <SegmentedControl
          label="Page size"
          options={[
            { value: "a4", label: "A4" },
            { value: "letter", label: "Letter" },
            { value: "fit", label: "Fit to scan" },
          ]}
          value={options.pageSize === "fit" ? "fit" : paper}
          disabled={disabled}
          onChange={(value) => update({ pageSize: value })}
        />
      )}
      {mode === "id-card" && (
        <>
          <SegmentedControl
            label="Layout"
            options={[
              { value: "sheet", label: "Both sides on one page" },
              { value: "cards", label: "Card-sized pages" },
            ]}
            value={options.layout === "cards" ? "cards" : "sheet"}
            disabled={disabled}
            onChange={(value) => update({ layout: value })}
          />
          {options.layout !== "cards" && <PaperControl value={paper} disabled={disabled} onChange={(value) => update({ pageSize: value })} />}
          <label className="scan-check">
            <input
              type="checkbox"
              checked={options.standardShape !== false}
              disabled={disabled}
              onChange={(event) => update({ standardShape: event.target.checked })}
            />
            <span>Straighten to the standard card size (85.6 x 54 mm), printed at actual size. Turn off for cards of another size.</span>
          </label>
        </>
      )}
      {mode === "passport" && (
        <>
          <SegmentedControl
            label="Save as"
            options={[
              { value: "pdf", label: "PDF" },
              { value: "jpg", label: "JPG" },
            ]}
            value={options.format === "jpg" ? "jpg" : "pdf"}
            disabled={disabled}
            onChange={(value) => update({ format: value })}
          />
          {options.format !== "jpg" && <PaperControl value={paper} disabled={disabled} onChange={(value) => update({ pageSize: value })} />}
          <p className="scan-editor-help">
            {(options.format === "jpg" ? "Each page is saved as its own high-resolution JPG." : "All pages go into one PDF. A passport page prints at actual size.") +
              " " +
              GLARE_NOTE}
          </p>
        </>
      )}
    </SettingsPanel>
  );
}

function PaperControl({ value, disabled, onChange }: { value: "a4" | "letter"; disabled: boolean; onChange: (value: "a4" | "letter") => void }): ReactElement {
  return (
    <SegmentedControl
      label="Paper"
      options={[
        { value: "a4", label: "A4" },
        { value: "letter", label: "Letter" },
      ]}
      value={value}
      disabled={disabled}
      onChange={onChange}
    />
  );
}
