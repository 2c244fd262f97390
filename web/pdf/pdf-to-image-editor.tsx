// The PDF conversion controls: the page grid with lazy thumbnails and the options panel of PDF to JPG and PNG.

import { Check } from "lucide-react";
import { useCallback, useEffect, useId, useRef, useState, type ReactElement, type RefObject } from "react";
import { canvasToBlob, MAX_CANVAS_PIXELS, releaseCanvas } from "../toolkit/canvas";
import { fileKey } from "../toolkit/names";
import { focusRing } from "../toolkit/controls";
import { useBlocked } from "../toolkit/use-blocked";
import type { ToolEditorProps, ToolOptions } from "../toolkit/contract";
import { fieldLabel, SegmentedControl } from "../toolkit/editor-controls";
import {
  customRangeStart,
  lowestResolutionPage,
  parsePageSelection,
  resolutionWarning,
  selectedPages,
  selectionLine,
  toggledChoice,
  type NumberedPageSize,
} from "./conversion-pages";
import { useAnnounced, useMergedOptions } from "./pdf-editor-shared";
import { renderPage, type PdfDocument } from "../documents/pdfjs";
import { useOpenedPdf } from "../documents/opened-pdf";
import { ConversionPasswordForm, HINT_TEXT_CLASSES, pdfBlockedMessage, TEXT_FIELD_CLASSES, useResetOnFileChange } from "../documents/conversion-password";

export { SegmentedControl };

export const FIELD_LABEL_CLASSES = fieldLabel;
export const FOCUS_RING_CLASSES = focusRing;

// ---- thumbnails --------------------------------------------------------------------------------

const THUMB_WIDTH = 92;
const THUMB_MAX_PIXELS = 400_000;

export interface PageThumbnails {
  urls: ReadonlyMap<number, string>;
  request: (page: number) => void;
}

/** One queue per document: each page at most once, rendered one at a time. */
export function usePageThumbnails(doc: PdfDocument | undefined): PageThumbnails {
  const [urls, setUrls] = useState<ReadonlyMap<number, string>>(new Map());
  const queue = useRef<{ doc: PdfDocument; asked: Set<number>; pending: number[]; running: boolean; stopped: boolean; made: string[] } | null>(null);

  useEffect(() => {
    setUrls(new Map());
    if (!doc) return;
    const current = { doc, asked: new Set<number>(), pending: [] as number[], running: false, stopped: false, made: [] as string[] };
    queue.current = current;
    return () => {
      current.stopped = true;
      for (const url of current.made) URL.revokeObjectURL(url);
      if (queue.current === current) queue.current = null;
    };
  }, [doc]);

  const request = useCallback((page: number) => {
    const current = queue.current;
    if (!current || current.asked.has(page)) return;
    current.asked.add(page);
    current.pending.push(page);
    if (current.running) return;
    current.running = true;
    void (async () => {
      while (current.pending.length > 0 && !current.stopped) {
        const number = current.pending.shift()!;
        try {
          const page = await current.doc.getPage(number);
          const width = page.getViewport({ scale: 1 }).width;
          const ratio = Math.min(2, globalThis.devicePixelRatio || 1);
          let canvas;
          try {
            ({ canvas } = await renderPage(page, { scale: (THUMB_WIDTH * ratio) / width, maxPixels: THUMB_MAX_PIXELS }));
          } finally {
            page.cleanup();
          }
          let blob;
          try {
            blob = await canvasToBlob(canvas, "image/jpeg", 0.8);
          } finally {
            releaseCanvas(canvas);
          }
          if (current.stopped) break;
          const url = URL.createObjectURL(blob);
          current.made.push(url);
          setUrls((previous) => new Map(previous).set(number, url));
        } catch {
          // A page that does not render keeps its number.
        }
      }
      current.running = false;
    })();
  }, []);

  return { urls, request };
}

// ---- the page grid -----------------------------------------------------------------------------

function PageTile({
  page,
  selected,
  url,
  disabled,
  grid,
  onRequest,
  onToggle,
}: {
  page: number;
  selected: boolean;
  url: string | undefined;
  disabled: boolean;
  grid: RefObject<HTMLDivElement | null>;
  onRequest: (page: number) => void;
  onToggle: (page: number) => void;
}): ReactElement {
  const tile = useRef<HTMLButtonElement | null>(null);
  useEffect(() => {
    if (url) return;
    if (typeof IntersectionObserver === "undefined" || !tile.current) {
      onRequest(page);
      return;
    }
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) {
          observer.disconnect();
          onRequest(page);
        }
      },
      { root: grid.current, rootMargin: "120px" },
    );
    observer.observe(tile.current);
    return () => observer.disconnect();
  }, [url, page, grid, onRequest]);
  return (
    <button
      ref={tile}
      type="button"
      role="checkbox"
      aria-checked={selected}
      aria-label={`Page ${page}`}
      disabled={disabled}
      className={`pdf-image-tile ${FOCUS_RING_CLASSES}${selected ? " is-on" : ""}`}
      onClick={() => onToggle(page)}
    >
      <span className="pdf-image-tile-picture">
        {url ? <img src={url} alt="" /> : <span aria-hidden="true">{page}</span>}
      </span>
      <span className="pdf-image-tile-number">{page}</span>
      <span className="pdf-image-tile-tick" aria-hidden="true">
        {selected && <Check size={12} />}
      </span>
    </button>
  );
}

export function PageGrid({
  doc,
  pageCount: n,
  options,
  onChange,
  disabled = false,
  announce,
}: {
  doc: PdfDocument;
  pageCount: number;
  options: ToolOptions;
  onChange: (change: ToolOptions) => void;
  disabled?: boolean;
  announce?: ((text: string) => void) | undefined;
}): ReactElement {
  const mode = options.pages === "custom" ? "custom" : "all";
  const range = typeof options.range === "string" ? options.range : "";
  const parsed = mode === "custom" ? parsePageSelection(range, n) : undefined;
  const selected = selectedPages({ pages: mode, range }, n);
  const k = selected.size;
  const error = parsed && "error" in parsed ? parsed.error : null;
  const line = mode === "custom" ? (error ?? selectionLine(k, n)) : "";
  useAnnounced(error ? "" : line, announce);
  const fieldId = useId();
  const hintId = useId();
  const grid = useRef<HTMLDivElement | null>(null);
  const { urls, request } = usePageThumbnails(doc);
  const toggle = (page: number) => onChange({ ...toggledChoice(selected, page, n) });

  return (
    <div className="pdf-image-pages">
      <SegmentedControl
        label="Pages"
        value={mode}
        disabled={disabled}
        options={[
          { value: "all", label: `All ${n}` },
          { value: "custom", label: "Choose pages" },
        ]}
        onChange={(value) => onChange(value === "all" ? { pages: "all" } : { pages: "custom", range: customRangeStart(range, n) })}
      />
      {mode === "custom" && (
        <div className="pdf-field">
          <label htmlFor={fieldId} className={FIELD_LABEL_CLASSES}>
            Page numbers
          </label>
          <input
            id={fieldId}
            type="text"
            className={TEXT_FIELD_CLASSES}
            spellCheck={false}
            placeholder="For example 1-3, 5"
            value={range}
            disabled={disabled}
            aria-invalid={error ? true : undefined}
            aria-describedby={hintId}
            onChange={(event) => onChange({ pages: "custom", range: event.target.value })}
          />
          {error ? (
            <p id={hintId} className="pdf-field-error">
              {error}
            </p>
          ) : (
            <p id={hintId} className={HINT_TEXT_CLASSES}>
              {line}
            </p>
          )}
        </div>
      )}
      <div ref={grid} role="group" aria-label={`Pages, ${k} of ${n} selected`} className="pdf-image-grid">
        {Array.from({ length: n }, (_, i) => i + 1).map((page) => (
          <PageTile
            key={page}
            page={page}
            selected={selected.has(page)}
            url={urls.get(page)}
            disabled={disabled}
            grid={grid}
            onRequest={request}
            onToggle={toggle}
          />
        ))}
      </div>
    </div>
  );
}

// ---- the resolution warning --------------------------------------------------------------------

function useResolutionWarning(doc: PdfDocument | undefined): string | null {
  const [warning, setWarning] = useState<string | null>(null);
  useEffect(() => {
    setWarning(null);
    if (!doc) return;
    let live = true;
    void (async () => {
      const sizes: NumberedPageSize[] = [];
      for (let page = 1; page <= doc.numPages && live; page++) {
        try {
          const viewport = (await doc.getPage(page)).getViewport({ scale: 1 });
          sizes.push({ page, width: viewport.width, height: viewport.height });
        } catch {
          // Unreadable pages are left out.
        }
      }
      if (live) setWarning(resolutionWarning(lowestResolutionPage(sizes, MAX_CANVAS_PIXELS), doc.numPages));
    })();
    return () => {
      live = false;
    };
  }, [doc]);
  return warning;
}

// ---- the editor --------------------------------------------------------------------------------

export function PdfToImageEditor({ files, options, onChange, disabled, announce }: ToolEditorProps): ReactElement {
  const file = files[0];
  useResetOnFileChange(files, options, onChange, { pages: "all", range: "" });
  const update = useMergedOptions(options, onChange);
  const current = file !== undefined && options.fileKey === fileKey(file);
  const password = current && typeof options.password === "string" ? options.password : "";
  const state = useOpenedPdf(file, password);
  const ready = state.status === "ok" ? state : undefined;
  const range = typeof options.range === "string" ? options.range : "";
  let reason: string | null = null;
  if (file) {
    reason = pdfBlockedMessage(state);
    if (ready && options.pages === "custom") {
      const parsed = parsePageSelection(range, ready.count);
      if ("error" in parsed) reason = parsed.error;
    }
  }
  useBlocked(reason, options, onChange);
  const warning = useResolutionWarning(ready?.doc);
  // The form stays while a tried password is checked, so its text can be selected again.
  const wasLocked = useRef(false);
  if (state.status !== "loading") wasLocked.current = state.status === "password";

  if (!file) return <></>;
  if (state.status === "password" || (state.status === "loading" && wasLocked.current)) {
    return (
      <section className="pdf-editor pdf-image-editor">
        <ConversionPasswordForm
          wrong={state.status === "password" && state.wrong}
          disabled={disabled || state.status === "loading"}
          onUnlock={(value) => update({ password: value })}
        />
      </section>
    );
  }
  if (state.status === "invalid") {
    return (
      <section className="pdf-editor pdf-image-editor">
        <p role="alert" className="card-warning">
          {state.message}
        </p>
      </section>
    );
  }
  if (!ready) {
    return (
      <section className="pdf-editor pdf-image-editor">
        <p className={HINT_TEXT_CLASSES}>Reading the PDF on your device…</p>
      </section>
    );
  }
  return (
    <section className="pdf-editor pdf-image-editor">
      <PageGrid doc={ready.doc} pageCount={ready.count} options={options} onChange={update} disabled={disabled} announce={announce} />
      <p className={HINT_TEXT_CLASSES}>Each page becomes one image. Full renders at 300 dpi, Balanced at 200 dpi, Small at 144 dpi.</p>
      {warning && <p className="pdf-image-warning">{warning}</p>}
    </section>
  );
}
