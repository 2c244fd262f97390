// The editor of the three scan tools: which photo to set, its corners, turn and flattened
// preview, the page order (documents), front and back (ID cards) and the output settings.

import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type PointerEvent, type ReactElement } from "react";
import { useBlocked } from "../toolkit/use-blocked";
import type { ToolEditorProps, ToolOptions } from "../toolkit/contract";
import { useLatest } from "../toolkit/use-latest";
import { usePointerDrag } from "../toolkit/use-pointer-drag";
import { CameraCapture, hasFinePointer } from "../toolkit/camera";
import { SegmentedControl, SettingsPanel, smallButton, StatusLine } from "../toolkit/editor-controls";
import {
  FILTER_OPTIONS,
  FULL_FRAME_QUAD,
  fileKeys,
  getScanPreview,
  isScanFilter,
  isUsableQuad,
  orderedIndexes,
  pageOptions,
  paperOption,
  prunePreviews,
  renderScanResultPreview,
  type ScanFilter,
  type ScanPreview,
  type ScanQuad,
} from "./scan-pipeline";
import { moveCorner } from "./scan-quad";

export type ScanEditorMode = "document" | "id-card" | "passport";

export const DEFAULT_FILTER_BY_MODE: Readonly<Record<ScanEditorMode, ScanFilter>> = {
  document: "enhance",
  "id-card": "original",
  passport: "original",
};
export const CORNER_STEP = 0.004;
const CORNER_NAMES = ["Top left", "Top right", "Bottom right", "Bottom left"];
const PREVIEW_DELAY_MS = 120;
const REMOVE_TO_CONTINUE = " Remove it from the list to continue.";
const GLARE_NOTE =
  "Glare in the photo can't be removed: retake it in even, indirect light if a bright streak covers your photo or the machine-readable lines.";

type PreviewState = ScanPreview | { error: string };
const isError = (state: PreviewState | undefined): state is { error: string } => !!state && "error" in state;

function errorText(failure: unknown, name: string): string {
  const message = (failure as { userMessage?: unknown } | null)?.userMessage;
  return typeof message === "string" && message ? message : `We couldn't read ${name}.`;
}

// ---- the corner editor ------------------------------------------------------------------------

export interface CornerEditorProps {
  preview: ScanPreview;
  quad: ScanQuad;
  disabled: boolean;
  onChange: (quad: number[]) => void;
}

export function CornerEditor({ preview, quad, disabled, onChange }: CornerEditorProps): ReactElement {
  const stage = useRef<HTMLDivElement>(null);
  const [dragging, setDragging] = useState<number | null>(null);
  const move = (corner: number, x: number, y: number) => {
    const next = moveCorner(quad, corner, x, y, preview.width, preview.height);
    if (next) onChange(next);
  };
  const fraction = (event: PointerEvent) => {
    const box = stage.current!.getBoundingClientRect();
    return { x: (event.clientX - box.left) / box.width, y: (event.clientY - box.top) / box.height };
  };
  // The corner keeps its offset from the pointer, so that pressing off its centre does not jump it.
  const drag = usePointerDrag<{ corner: number; offsetX: number; offsetY: number }>({
    anyButton: true,
    onMove: ({ state }, event) => {
      const at = fraction(event);
      move(state.corner, at.x + state.offsetX, at.y + state.offsetY);
    },
  });
  const onPointerDown = (corner: number) => (event: PointerEvent<HTMLButtonElement>) => {
    if (disabled) return;
    event.preventDefault();
    event.currentTarget.focus();
    const at = fraction(event);
    drag.begin(event, { corner, offsetX: quad[2 * corner]! - at.x, offsetY: quad[2 * corner + 1]! - at.y });
    setDragging(corner);
  };
  // Any pointer's release ends the drag and hides the loupe.
  const end = () => {
    drag.cancel();
    setDragging(null);
  };
  const onKeyDown = (corner: number) => (event: KeyboardEvent) => {
    if (disabled) return;
    const step = event.shiftKey ? CORNER_STEP * 10 : CORNER_STEP;
    const delta: Record<string, [number, number]> = {
      ArrowLeft: [-step, 0],
      ArrowRight: [step, 0],
      ArrowUp: [0, -step],
      ArrowDown: [0, step],
    };
    const d = delta[event.key];
    if (!d) return;
    event.preventDefault();
    move(corner, quad[2 * corner]! + d[0], quad[2 * corner + 1]! + d[1]);
  };
  const points = [0, 1, 2, 3].map((i) => `${quad[2 * i]! * 100},${quad[2 * i + 1]! * 100}`).join(" ");
  const aspect = preview.width / preview.height;
  const loupeCorner = dragging ?? -1;
  return (
    <div className="scan-corner-frame">
      <div
        ref={stage}
        className="scan-corner-stage"
        style={{ aspectRatio: `${preview.width} / ${preview.height}`, maxHeight: "min(60vh, 520px)", maxWidth: `min(100%, calc(min(60vh, 520px) * ${aspect}))` }}
      >
        <img src={preview.url} alt="Your photo" className="scan-corner-photo" draggable={false} />
        <svg className="scan-corner-overlay" viewBox="0 0 100 100" preserveAspectRatio="none" aria-hidden="true">
          <path d={`M0,0H100V100H0Z M${points.replace(/ /g, " L")}Z`} fill="rgba(13, 22, 44, 0.45)" fillRule="evenodd" />
          <polygon points={points} fill="none" stroke="var(--primary)" strokeWidth="3" vectorEffect="non-scaling-stroke" />
        </svg>
        {CORNER_NAMES.map((name, i) => (
          <button
            key={name}
            type="button"
            className="scan-corner-handle focus-ring"
            style={{ left: `${quad[2 * i]! * 100}%`, top: `${quad[2 * i + 1]! * 100}%` }}
            aria-label={`${name} corner, ${Math.round(quad[2 * i]! * 100)}% across, ${Math.round(quad[2 * i + 1]! * 100)}% down. Use the arrow keys to move it.`}
            disabled={disabled}
            data-corner={i}
            onPointerDown={onPointerDown(i)}
            onPointerMove={drag.handlers.onPointerMove}
            onPointerUp={end}
            onPointerCancel={end}
            onKeyDown={onKeyDown(i)}
          >
            <span className="scan-corner-dot" />
          </button>
        ))}
        {loupeCorner >= 0 && (
          <div
            className="scan-loupe"
            style={{
              [quad[2 * loupeCorner]! > 0.5 ? "left" : "right"]: "8px",
              backgroundImage: `url("${preview.url}")`,
              backgroundSize: "300% 300%",
              backgroundPosition: `${quad[2 * loupeCorner]! * 100}% ${quad[2 * loupeCorner + 1]! * 100}%`,
            }}
            aria-hidden="true"
          />
        )}
      </div>
    </div>
  );
}

// ---- the pages editor -------------------------------------------------------------------------

export interface ScanPagesEditorProps extends ToolEditorProps {
  mode: ScanEditorMode;
}

interface PageEntry {
  quad?: unknown;
  rot?: unknown;
}

export function ScanPagesEditor({ files, options, onChange, disabled, onAddFiles, mode }: ScanPagesEditorProps): ReactElement {
  const keys = useMemo(() => fileKeys(files), [files]);
  const [previews, setPreviews] = useState<Record<string, PreviewState>>({});
  const [chosen, setChosen] = useState<string | null>(null);
  const [showResult, setShowResult] = useState(false);
  const [resultUrl, setResultUrl] = useState<string | null>(null);
  const [announcement, setAnnouncement] = useState("");
  const [finePointer, setFinePointer] = useState(false);
  useEffect(() => setFinePointer(hasFinePointer()), []);
  const cameraOffered = finePointer && typeof onAddFiles === "function";

  const update = useCallback((changes: ToolOptions) => onChange((previous) => ({ ...previous, ...changes })), [onChange]);

  // Previews, one photo after another; a newer file list drops the older one's results.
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

  const firstError = keys.map((k) => previews[k]).find(isError);
  const blocked = firstError
    ? firstError.error + REMOVE_TO_CONTINUE
    : mode === "id-card" && files.length === 1
      ? "Add a photo of the back of the card to continue."
      : null;
  useBlocked(blocked, options, onChange);

  // Stale options: entries of photos no longer chosen.
  const optionsNow = useLatest({ options, update });
  useEffect(() => {
    const { options, update } = optionsNow.current;
    const present = new Set(keys);
    const changes: ToolOptions = {};
    const pages = options.pages;
    if (pages && typeof pages === "object" && !Array.isArray(pages)) {
      const kept = Object.fromEntries(Object.entries(pages).filter(([k]) => present.has(k)));
      if (Object.keys(kept).length !== Object.keys(pages).length) changes.pages = kept;
    }
    if (Array.isArray(options.order)) {
      const kept = options.order.filter((k) => typeof k === "string" && present.has(k));
      if (kept.length !== options.order.length) changes.order = kept;
    }
    if (options.swap === true && files.length < 2) changes.swap = false;
    if (Object.keys(changes).length) update(changes);
  }, [keys, files.length, optionsNow]);

  const display = useMemo(() => {
    if (mode === "document") return orderedIndexes(files, options);
    if (mode === "id-card") return files.length === 2 && options.swap === true ? [1, 0] : files.map((_f, i) => i).slice(0, 2);
    return files.map((_f, i) => i);
  }, [files, options, mode]);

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
  const labelOf = (at: number) => (mode === "id-card" ? (at === 0 ? "Front" : "Back") : `Page ${at + 1}`);

  const writePage = (changes: PageEntry) => {
    if (!selectedKey) return;
    onChange((previous) => {
      const pages = previous.pages && typeof previous.pages === "object" && !Array.isArray(previous.pages) ? (previous.pages as Record<string, PageEntry>) : {};
      return { ...previous, pages: { ...pages, [selectedKey]: { ...(pages[selectedKey] ?? {}), ...changes } } };
    });
  };

  // The flattened preview, 120 ms after the last change.
  const quadText = quad.join(",");
  const quadNow = useLatest(quad);
  useEffect(() => {
    if (!showResult || !selectedFile || !ready) return;
    const quad = quadNow.current;
    let live = true;
    let made: string | null = null;
    setResultUrl(null);
    const timer = setTimeout(() => {
      renderScanResultPreview(selectedFile, quad, rot, filter).then(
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
  }, [showResult, selectedFile, ready, quadText, quadNow, rot, filter]);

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

  const camera = (first: boolean) => (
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

  const live = (
    <p className="sr-only scan-live" aria-live="polite">
      {announcement}
    </p>
  );
  if (files.length === 0) {
    return (
      <div className="scan-editor">
        {cameraOffered && camera(true)}
        {live}
      </div>
    );
  }

  const paper = paperOption(options.pageSize);
  const heading = mode === "id-card" ? labelOf(position) : `Page ${position + 1} of ${display.length}`;
  return (
    <div className="scan-editor">
      <SettingsPanel label="Adjust corners">
        <div className="scan-editor-head">
          <div>
            <h3 className="scan-editor-title">{heading}</h3>
            <p className="scan-editor-name">{selectedFile?.name}</p>
          </div>
          <button
            type="button"
            className={smallButton}
            aria-pressed={showResult}
            disabled={!ready}
            onClick={() => setShowResult((on) => !on)}
          >
            {showResult ? "Back to corners" : "Preview result"}
          </button>
        </div>
        {!preview && <StatusLine>Loading the photo…</StatusLine>}
        {isError(preview) && <StatusLine tone="warning">{preview.error + REMOVE_TO_CONTINUE}</StatusLine>}
        {ready && !showResult && (
          <CornerEditor preview={ready} quad={quad} disabled={disabled} onChange={(next) => writePage({ quad: next })} />
        )}
        {ready && showResult && (
          <div className="scan-result">
            {resultUrl ? (
              <img src={resultUrl} alt={`Flattened preview of ${labelOf(position).toLowerCase()}`} className="scan-result-image" />
            ) : (
              <StatusLine>Making the preview…</StatusLine>
            )}
          </div>
        )}
        <div className="scan-editor-actions">
          <button
            type="button"
            className={smallButton}
            disabled={disabled || !ready?.guess}
            title={ready && !ready.guess ? "No page edge found in this photo" : undefined}
            onClick={() => ready?.guess && writePage({ quad: [...ready.guess] })}
          >
            {ready && !ready.guess ? "No edges found" : "Auto corners"}
          </button>
          <button type="button" className={smallButton} disabled={disabled || !ready} onClick={() => writePage({ quad: [...FULL_FRAME_QUAD] })}>
            Whole photo
          </button>
          <button
            type="button"
            className={smallButton}
            disabled={disabled || !selectedKey}
            onClick={() => {
              const next = (rot + 1) % 4;
              writePage({ rot: next });
              setAnnouncement(`Rotated to ${next * 90} degrees.`);
            }}
          >
            {rot ? `Rotate (${rot * 90}°)` : "Rotate"}
          </button>
        </div>
        <p className="scan-editor-help">
          {`Drag each corner handle to a corner of the ${mode === "id-card" ? "card" : "page"}, or select a handle and use the arrow keys (Shift moves faster).`}
        </p>
      </SettingsPanel>

      {files.length > 1 && (
        <section className="scan-page-list" aria-label={mode === "document" ? "Pages (in PDF order)" : mode === "id-card" ? "Sides" : "Pages"}>
          <h3 className="scan-editor-title">{mode === "document" ? "Pages (in PDF order)" : mode === "id-card" ? "Sides" : "Pages"}</h3>
          <ol className="scan-page-items">
            {display.map((index, at) => {
              const state = previews[keys[index]!];
              const label = labelOf(at);
              return (
                <li key={keys[index]} className="scan-page-item">
                  <button
                    type="button"
                    className="scan-page-pick focus-ring"
                    aria-pressed={index === selectedIndex}
                    aria-label={`Edit ${label.toLowerCase()}: ${files[index]!.name}`}
                    onClick={() => choose(index)}
                  >
                    <span className="scan-page-thumb">{state && !isError(state) && <img src={state.url} alt="" />}</span>
                    <span>{label}</span>
                  </button>
                  {mode === "document" && (
                    <span className="scan-page-moves">
                      <button type="button" className={smallButton} disabled={disabled || at === 0} aria-label={`Move page ${at + 1} earlier`} onClick={() => movePage(at, -1)}>
                        ↑
                      </button>
                      <button
                        type="button"
                        className={smallButton}
                        disabled={disabled || at === display.length - 1}
                        aria-label={`Move page ${at + 1} later`}
                        onClick={() => movePage(at, 1)}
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

      {cameraOffered && !(mode === "id-card" && files.length === 2) && camera(false)}
      {live}
    </div>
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
