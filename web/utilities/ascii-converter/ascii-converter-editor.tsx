// Options of the ASCII Converter, with a live preview recomputed from one working copy per file.

import { useCallback, useEffect, useId, useRef, useState, type ReactElement } from "react";
import { useBlocked } from "../../toolkit/use-blocked";
import type { ToolEditorProps, ToolOptions } from "../../toolkit/contract";
import { EngineError } from "../../toolkit/errors";
import { fittedPicture, imagingPreviewClient } from "../../imaging/imaging-client";
import { CheckboxField, FIELD_CLASSES, SegmentedControl, SettingsFieldset } from "../../toolkit/settings-fields";
import {
  ASCII_MAX_WIDTH,
  ASCII_MIN_WIDTH,
  ASCII_SOURCE_MAX,
  asciiGrid,
  clampAsciiWidth,
  imageToAscii,
  normalizeAsciiOptions,
  type AsciiCharset,
  type AsciiGrid,
  type AsciiOptions,
  type AsciiSource,
} from "./ascii-art";

export const PREVIEW_UNAVAILABLE = "The preview isn't available for this image. You can still convert it.";
const PANE_PADDING_PX = 16;
const CHARACTER_WIDTH_EM = 0.6;
const LARGEST_FONT_PX = 12;

/** What the width field applies: a whole number in range at once, anything else only on commit. */
export function widthWhileTyping(draft: string): number | undefined {
  if (!/^\d+$/.test(draft.trim())) return undefined;
  const n = Number(draft);
  return n >= ASCII_MIN_WIDTH && n <= ASCII_MAX_WIDTH ? n : undefined;
}

export function widthOnCommit(draft: string): number | undefined {
  if (draft.trim() === "") return undefined;
  const n = Number(draft);
  return Number.isFinite(n) ? clampAsciiWidth(n) : undefined;
}

export function previewFontPx(paneWidth: number, columns: number): number {
  return Math.min(LARGEST_FONT_PX, (paneWidth - PANE_PADDING_PX) / (columns * CHARACTER_WIDTH_EM));
}

type Working =
  | { status: "none" }
  | { status: "loading" }
  | { status: "ready"; source: AsciiSource }
  | { status: "failed"; blocking: string | null };

/** The first file's working copy, made once per file and released when it changes or the editor closes. */
function useWorkingCopy(file: File | undefined): Working {
  const [working, setWorking] = useState<Working>({ status: "none" });
  useEffect(() => {
    if (!file) {
      setWorking({ status: "none" });
      return;
    }
    const stop = new AbortController();
    let made: AsciiSource | null = null;
    setWorking({ status: "loading" });
    const box = { maxWidth: ASCII_SOURCE_MAX, maxHeight: ASCII_SOURCE_MAX };
    fittedPicture(file, file.name, box, { caller: imagingPreviewClient(), signal: stop.signal }).then(
      (source) => {
        if (stop.signal.aborted) {
          source.bitmap.close();
          return;
        }
        made = source;
        setWorking({ status: "ready", source });
      },
      (failure: unknown) => {
        if (!stop.signal.aborted) setWorking({ status: "failed", blocking: failure instanceof EngineError ? failure.userMessage : null });
      },
    );
    return () => {
      stop.abort();
      made?.bitmap.close();
    };
  }, [file]);
  return working;
}

interface Preview {
  text: string;
  grid: AsciiGrid;
}

/** The art of the working copy, recomputed in the next animation frame after any change. */
function usePreview(source: AsciiSource | null, options: AsciiOptions): Preview | "failed" | null {
  const [preview, setPreview] = useState<Preview | "failed" | null>(null);
  const { width, charset, invert } = options;
  useEffect(() => {
    if (!source) {
      setPreview(null);
      return;
    }
    const frame = requestAnimationFrame(() => {
      try {
        const current = { width, charset, invert };
        setPreview({ text: imageToAscii(source, current), grid: asciiGrid(source.width, source.height, width) });
      } catch {
        setPreview("failed");
      }
    });
    return () => cancelAnimationFrame(frame);
  }, [source, width, charset, invert]);
  return preview;
}

/** The pane's inner width, followed while the pane is shown (it comes and goes with the file). */
function usePaneWidth(): [(pane: HTMLPreElement | null) => void, number] {
  const observer = useRef<ResizeObserver | null>(null);
  const [width, setWidth] = useState(0);
  const attach = useCallback((pane: HTMLPreElement | null) => {
    observer.current?.disconnect();
    observer.current = null;
    if (!pane) return;
    setWidth(pane.clientWidth);
    if (typeof ResizeObserver === "undefined") return;
    observer.current = new ResizeObserver(() => setWidth(pane.clientWidth));
    observer.current.observe(pane);
  }, []);
  return [attach, width];
}

function WidthField({ width, disabled, onApply }: { width: number; disabled: boolean; onApply: (width: number) => void }): ReactElement {
  const [draft, setDraft] = useState<string | null>(null);
  const fieldId = useId();
  const commit = () => {
    if (draft === null) return;
    const applied = widthOnCommit(draft);
    if (applied !== undefined) onApply(applied);
    setDraft(null);
  };
  return (
    <div className="ascii-width">
      <label htmlFor={fieldId} className="field-label">
        Width
      </label>
      <input
        type="range"
        min={ASCII_MIN_WIDTH}
        max={ASCII_MAX_WIDTH}
        step={1}
        value={width}
        disabled={disabled}
        aria-label="Width in characters"
        className="ascii-width-slider"
        onChange={(event) => {
          setDraft(null);
          onApply(Number(event.target.value));
        }}
      />
      <input
        id={fieldId}
        type="number"
        min={ASCII_MIN_WIDTH}
        max={ASCII_MAX_WIDTH}
        value={draft ?? String(width)}
        disabled={disabled}
        className={`${FIELD_CLASSES} ascii-width-field`}
        onChange={(event) => {
          const typed = event.target.value;
          const applied = widthWhileTyping(typed);
          if (applied === undefined) setDraft(typed);
          else {
            setDraft(null);
            onApply(applied);
          }
        }}
        onBlur={commit}
        onKeyDown={(event) => {
          if (event.key === "Enter") {
            event.preventDefault();
            commit();
          }
        }}
      />
      <span className="ascii-width-unit">characters</span>
    </div>
  );
}

export default function AsciiEditor({ files, options, onChange, disabled }: ToolEditorProps): ReactElement {
  const current = normalizeAsciiOptions(options);
  const file = files[0];
  const working = useWorkingCopy(file);
  const blocking = working.status === "failed" ? working.blocking : null;
  useBlocked(blocking, options, onChange);
  const preview = usePreview(working.status === "ready" ? working.source : null, current);
  const [paneRef, paneWidth] = usePaneWidth();
  const headingId = useId();
  const change = (update: Partial<AsciiOptions>) =>
    onChange((previous: ToolOptions) => ({ ...previous, ...normalizeAsciiOptions(previous), ...update }));

  const shown = preview !== null && preview !== "failed" ? preview : null;
  const unavailable = (working.status === "failed" && blocking === null) || preview === "failed";
  const fontPx = shown && paneWidth > 0 ? previewFontPx(paneWidth, shown.grid.columns) : LARGEST_FONT_PX;

  return (
    <SettingsFieldset label="ASCII art settings">
      <WidthField width={current.width} disabled={disabled} onApply={(width) => change({ width })} />
      <SegmentedControl<AsciiCharset>
        label="Characters"
        value={current.charset}
        options={[
          { value: "standard", label: "Standard" },
          { value: "detailed", label: "Detailed" },
          { value: "blocks", label: "Blocks" },
        ]}
        onChange={(charset) => change({ charset })}
        disabled={disabled}
      />
      <CheckboxField
        label="Invert (light characters on a dark background)"
        hint="Use this for a dark terminal or a dark mode README."
        checked={current.invert}
        onChange={(invert) => change({ invert })}
        disabled={disabled}
      />
      {file && (
        <section className="ascii-preview" aria-labelledby={headingId}>
          <div className="ascii-preview-head">
            <h3 id={headingId} className="ascii-preview-title">
              Preview
            </h3>
            {shown && (
              <span className="ascii-preview-size">
                {shown.grid.columns} × {shown.grid.rows} characters
              </span>
            )}
          </div>
          {blocking !== null ? (
            <p className="utilities-note text-warning">{blocking}</p>
          ) : unavailable ? (
            <p className="utilities-note ascii-preview-unavailable">{PREVIEW_UNAVAILABLE}</p>
          ) : (
            <pre
              ref={paneRef}
              role="img"
              aria-label={
                shown ? `ASCII art preview, ${shown.grid.columns} by ${shown.grid.rows} characters` : "ASCII art preview loading"
              }
              className={`ascii-preview-pane${current.invert ? " ascii-preview-inverted" : ""}`}
              style={{ fontSize: `${fontPx}px` }}
            >
              {shown?.text ?? ""}
            </pre>
          )}
        </section>
      )}
    </SettingsFieldset>
  );
}
