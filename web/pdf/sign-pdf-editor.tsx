// Sign PDF's editor: draw or type the signature, place, size and turn it on a zoomable view of the
// page, and optionally add a date line under it.

import { useCallback, useEffect, useId, useLayoutEffect, useRef, useState, type KeyboardEvent, type PointerEvent as ReactPointerEvent, type ReactElement } from "react";
import type SignaturePadType from "signature_pad";
import { useBlocked, type ToolEditorProps } from "../shell/registry";
import { CheckboxField, FIELD_CLASSES, FOCUS_RING_CLASSES, SegmentedControl, SettingsFieldset } from "../utilities/utilities-controls";
import { PasswordPrompt, useMergedOptions, usePdfInfo, type PdfInfo } from "./pdf-reader-shared";
import { renderPage, type PdfDocument } from "./pdfjs";
import {
  boxMoved,
  clampBox,
  DATE_COLOR,
  defaultDate,
  fittedBox,
  INK_COLORS,
  isPlacementBox,
  isSignatureImage,
  MAX_TYPED_LENGTH,
  MIN_BOX_H,
  MIN_BOX_W,
  normalizeAngle,
  releaseCanvas,
  renderTextImage,
  resizeKeepingCorner,
  scaledSize,
  sansFontStack,
  serifFontStack,
  SIGN_ZOOM_STEPS,
  SIGNATURE_PAD_HEIGHT,
  trimCanvas,
  type DateLine,
  type PlacementBox,
  type SignatureImage,
} from "./pdf-tools-sign";
import { unreadableText, useResetOnNewFile } from "./split-pdf-editor";

const MEASURED_PAGES = 2000;
const PAD_LABEL =
  "Signature drawing area. Draw your signature with a mouse, finger or stylus. To use the keyboard instead, choose Type.";
const HELP =
  "Drag the signature to move it, its corner to resize it and the round handle to rotate it. Zoom in for small spaces. With a keyboard, focus it: arrow keys move it 1 point (Shift for 10), plus and minus resize, square brackets rotate.";
const NOTE =
  "This adds a picture of your signature to the page, like signing a printout. It is not a certificate-based digital signature.";

type Size = { w: number; h: number };

export function signBlockingReason(status: PdfInfo["status"], hasSignature: boolean): string | null {
  if (status === "password") return "Enter the PDF's password first.";
  if (status === "invalid") return "We couldn't read this PDF. Pick a different file.";
  if (status === "loading") return "Reading the PDF…";
  if (!hasSignature) return "Draw or type your signature first.";
  return null;
}

function isDateLine(value: unknown): value is DateLine {
  const date = value as DateLine | null | undefined;
  return typeof date === "object" && date !== null && typeof date.on === "boolean" && typeof date.text === "string" && isPlacementBox(date.box);
}

export default function SignPdfEditor({ files, options, onChange, disabled }: ToolEditorProps): ReactElement {
  const file = files[0];
  const update = useMergedOptions(options, onChange);
  const password = typeof options.password === "string" ? options.password : "";
  useResetOnNewFile(file, () => update({ password: "", page: 1 }));
  const info = usePdfInfo(file, password, MEASURED_PAGES);
  const count = info.status === "ok" ? info.count : 0;
  const page = Math.min(Math.max(Math.round(typeof options.page === "number" ? options.page : 1), 1), Math.max(count, 1));
  const size: Size | undefined = info.status === "ok" ? (info.sizes[page - 1] ?? info.sizes[0]) : undefined;
  const signature = isSignatureImage(options.signature) ? options.signature : null;
  const box = isPlacementBox(options.box) ? options.box : null;
  const angle = normalizeAngle(options.angle);
  const date = isDateLine(options.date) ? options.date : null;

  useEffect(() => {
    if (!date) update({ date: defaultDate() });
  }, [date, update]);

  // The box keeps its width and follows the signature's proportions on the shown page.
  useEffect(() => {
    if (!signature || !size) return;
    const next = fittedBox(box, signature.aspect, size, angle);
    if (boxMoved(box, next)) update({ box: next });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [signature?.png, signature?.aspect, size?.w, size?.h]);

  useBlocked(signBlockingReason(info.status, signature !== null), options, onChange);

  if (!file) return <></>;
  const panel = <SignaturePanel options={options} update={update} disabled={disabled} />;
  if (info.status === "password") {
    return (
      <section className="pdf-editor sign-editor">
        {panel}
        <PasswordPrompt fileName={file.name} wrong={info.wrong} disabled={disabled} onSubmit={(p) => update({ password: p })} />
      </section>
    );
  }
  if (info.status === "invalid") {
    return (
      <section className="pdf-editor sign-editor">
        {panel}
        <p className="card-warning">{unreadableText(file.name)}</p>
      </section>
    );
  }
  const aspect = size ? size.w / size.h : 1;
  const setAngle = (value: number) => {
    const turned = normalizeAngle(value);
    update(box ? { angle: turned, box: clampBox(box, turned, aspect) } : { angle: turned });
  };
  const setDateOn = (on: boolean) => {
    if (!date) return;
    let dateBox = date.box;
    if (on && box) dateBox = clampBox({ ...date.box, x: box.x, y: box.y + box.h + 0.01 }, 0, aspect);
    update({ date: { ...date, on, box: dateBox } });
  };
  const showDate = date !== null && date.on && date.text.trim() !== "";
  return (
    <section className="pdf-editor sign-editor">
      {panel}
      <div className="pdf-editor-head sign-place-head">
        <h3 className="section-label">Place it on the page</h3>
        {count > 1 && (
          <PageChooser page={page} count={count} disabled={disabled} onPage={(n) => update({ page: n })} />
        )}
      </div>
      {info.status === "ok" && size ? (
        <ZoomablePage doc={info.doc} page={page} size={size} label={`Page ${page} of ${file.name}`}>
          {(view) => (
            <>
              {signature && box && (
                <MovableBox label="Signature" box={box} angle={angle} aspect={signature.aspect} view={view} size={size}
                  disabled={disabled} onChange={(b) => update({ box: b })} onTurn={setAngle}>
                  <img src={signature.png} alt="" draggable={false} />
                </MovableBox>
              )}
              {showDate && (
                <MovableBox label="Date" box={date.box} angle={0} followsContent view={view} size={size} disabled={disabled}
                  onChange={(b) => update({ date: { ...date, box: b } })}>
                  <span className="sign-date-text" style={{
                    fontFamily: sansFontStack(), fontWeight: 600, color: DATE_COLOR,
                    fontSize: Math.max(4, date.box.h * view.height * 0.7), lineHeight: `${date.box.h * view.height}px`,
                  }}>
                    {date.text}
                  </span>
                </MovableBox>
              )}
            </>
          )}
        </ZoomablePage>
      ) : (
        <p className="pdf-editor-note">Reading the PDF…</p>
      )}
      <p className="pdf-field-hint sign-help">
        {signature ? HELP : "Your signature appears on the page once you draw or type it."}
      </p>
      {signature && box && <RotationControl angle={angle} disabled={disabled} onChange={setAngle} />}
      {date && (
        <div className="sign-date">
          <CheckboxField label="Add the date" checked={date.on} disabled={disabled} onChange={setDateOn} />
          {date.on && (
            <input type="text" className={FIELD_CLASSES} aria-label="Date text" maxLength={MAX_TYPED_LENGTH} value={date.text}
              disabled={disabled} onChange={(event) => update({ date: { ...date, text: event.target.value.slice(0, MAX_TYPED_LENGTH) } })} />
          )}
        </div>
      )}
      <p className="pdf-editor-note">
        {NOTE}
        {password !== "" ? " The signed copy won't need a password to open." : ""}
      </p>
      <span hidden data-sign-page={page} />
    </section>
  );
}

function PageChooser({ page, count, disabled, onPage }: { page: number; count: number; disabled: boolean; onPage: (n: number) => void }): ReactElement {
  const id = useId();
  return (
    <div className="sign-pages">
      <button type="button" className="card-text-button focus-ring" disabled={disabled || page <= 1} onClick={() => onPage(page - 1)}>
        Previous page
      </button>
      <label htmlFor={id} className="sr-only">Page to sign</label>
      <select id={id} className={FIELD_CLASSES} value={page} disabled={disabled} onChange={(event) => onPage(Number(event.target.value))}>
        {Array.from({ length: count }, (_, i) => (
          <option key={i + 1} value={i + 1}>{`Page ${i + 1}`}</option>
        ))}
      </select>
      <span className="pdf-editor-count">{`of ${count}`}</span>
      <button type="button" className="card-text-button focus-ring" disabled={disabled || page >= count} onClick={() => onPage(page + 1)}>
        Next page
      </button>
    </div>
  );
}

// ---- the signature panel ------------------------------------------------------------------------

type Update = (change: Record<string, unknown>) => void;

function SignaturePanel({ options, update, disabled }: { options: Record<string, unknown>; update: Update; disabled: boolean }): ReactElement {
  const mode = options.mode === "type" ? "type" : "draw";
  const color = INK_COLORS.some((c) => c.value === options.color) ? (options.color as string) : INK_COLORS[0].value;
  const drawn = isSignatureImage(options.drawn) ? options.drawn : null;
  return (
    <SettingsFieldset label="Your signature">
      <h3 className="section-label">Your signature</h3>
      <SegmentedControl label="How to sign" value={mode} disabled={disabled}
        options={[{ value: "draw", label: "Draw" }, { value: "type", label: "Type" }]}
        onChange={(next) => update(next === "draw" ? { mode: "draw", signature: drawn } : { mode: "type" })} />
      {mode === "draw" ? (
        <DrawPad color={color} drawn={drawn} disabled={disabled} onDrawn={(image) => update({ drawn: image, signature: image })} />
      ) : (
        <TypePad color={color} typed={typeof options.typed === "string" ? options.typed : ""} disabled={disabled}
          onTyped={(typed) => update({ typed })} onRendered={(image) => update({ signature: image })} />
      )}
      <SegmentedControl label="Ink colour" value={color} disabled={disabled} options={INK_COLORS}
        onChange={(next) => update({ color: next })} />
    </SettingsFieldset>
  );
}

function DrawPad({ color, drawn, disabled, onDrawn }: {
  color: string;
  drawn: SignatureImage | null;
  disabled: boolean;
  onDrawn: (image: SignatureImage | null) => void;
}): ReactElement {
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const padRef = useRef<SignaturePadType | null>(null);
  const [empty, setEmpty] = useState(drawn === null);
  const latest = useRef({ color, drawn, onDrawn, disabled });
  latest.current = { color, drawn, onDrawn, disabled };

  const exportDrawing = useCallback(() => {
    const pad = padRef.current;
    const canvas = canvasRef.current;
    if (!pad || !canvas) return;
    const trimmed = pad.isEmpty() ? null : trimCanvas(canvas, 6);
    setEmpty(trimmed === null);
    if (!trimmed) {
      latest.current.onDrawn(null);
      return;
    }
    const image = { png: trimmed.toDataURL("image/png"), aspect: trimmed.width / trimmed.height };
    releaseCanvas(trimmed);
    latest.current.onDrawn(image);
  }, []);

  useEffect(() => {
    let live = true;
    let observer: ResizeObserver | undefined;
    const canvas = canvasRef.current;
    if (!canvas) return;
    void import("signature_pad").then(({ default: SignaturePad }) => {
      if (!live) return;
      const pad = new SignaturePad(canvas, {
        penColor: latest.current.color,
        minWidth: 0.9,
        maxWidth: 2.8,
        backgroundColor: "rgba(0,0,0,0)",
      });
      padRef.current = pad;
      pad.addEventListener("endStroke", exportDrawing);
      if (latest.current.disabled) pad.off();
      let width = 0;
      const fit = () => {
        const shown = canvas.clientWidth;
        if (shown === 0 || shown === width) return;
        const first = width === 0;
        width = shown;
        const ratio = Math.max(globalThis.devicePixelRatio || 1, 1);
        canvas.width = Math.round(shown * ratio);
        canvas.height = Math.round(SIGNATURE_PAD_HEIGHT * ratio);
        canvas.getContext("2d")?.scale(ratio, ratio);
        if (!first) {
          // Resizing empties the canvas; the pad keeps its strokes and paints them again.
          pad.redraw();
          return;
        }
        pad.clear();
        const previous = latest.current.drawn;
        if (previous) {
          const height = Math.min(150, (shown - 20) / previous.aspect);
          const w = height * previous.aspect;
          void pad.fromDataURL(previous.png, {
            ratio: 1, width: w, height, xOffset: (shown - w) / 2, yOffset: (SIGNATURE_PAD_HEIGHT - height) / 2,
          });
        }
      };
      fit();
      observer = new ResizeObserver(fit);
      observer.observe(canvas);
    });
    return () => {
      live = false;
      observer?.disconnect();
      padRef.current?.off();
      padRef.current = null;
    };
  }, [exportDrawing]);

  useEffect(() => {
    const pad = padRef.current;
    if (!pad) return;
    if (disabled) pad.off();
    else pad.on();
  }, [disabled]);

  useEffect(() => {
    const pad = padRef.current;
    if (!pad || pad.penColor === color) return;
    pad.penColor = color;
    const strokes = pad.toData();
    if (strokes.length === 0) return;
    pad.fromData(strokes.map((group) => ({ ...group, penColor: color })));
    exportDrawing();
  }, [color, exportDrawing]);

  return (
    <div className="sign-pad">
      <canvas ref={canvasRef} aria-label={PAD_LABEL} role="img" style={{ height: SIGNATURE_PAD_HEIGHT }} />
      {empty && <span className="sign-pad-guide" aria-hidden="true">Sign above the line</span>}
      <span className="sign-pad-line" aria-hidden="true" />
      <button type="button" className="card-text-button focus-ring sign-pad-clear" disabled={disabled || empty}
        onClick={() => {
          padRef.current?.clear();
          setEmpty(true);
          onDrawn(null);
        }}>
        Clear
      </button>
    </div>
  );
}

function TypePad({ color, typed, disabled, onTyped, onRendered }: {
  color: string;
  typed: string;
  disabled: boolean;
  onTyped: (typed: string) => void;
  onRendered: (image: SignatureImage | null) => void;
}): ReactElement {
  const id = useId();
  const rendered = useRef(onRendered);
  rendered.current = onRendered;
  useEffect(() => {
    let live = true;
    const timer = setTimeout(() => {
      void renderTextImage(typed, { heightPx: 140, family: serifFontStack(), italic: true, weight: 500, color }).then(
        (image) => live && rendered.current(image),
        () => undefined,
      );
    }, 150);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [typed, color]);
  return (
    <div className="sign-type">
      <label htmlFor={id} className="field-label">Type your name</label>
      <input id={id} type="text" className={FIELD_CLASSES} autoComplete="name" maxLength={MAX_TYPED_LENGTH} value={typed}
        disabled={disabled} onChange={(event) => onTyped(event.target.value.slice(0, MAX_TYPED_LENGTH))} />
      <div className="sign-type-preview" style={{ fontFamily: serifFontStack(), fontStyle: "italic", fontWeight: 500, fontSize: 46, color }}>
        {typed.trim() === "" ? <span className="sign-type-empty">Your signature preview</span> : typed}
      </div>
    </div>
  );
}

// ---- the zoomable page ------------------------------------------------------------------------

interface PageView {
  /** Shown page size in CSS px. */
  width: number;
  height: number;
}

const WHEEL_K = [0.0025, 0.05, 1];

function ZoomablePage({ doc, page, size, label, children }: {
  doc: PdfDocument;
  page: number;
  size: Size;
  label: string;
  children: (view: PageView) => ReactElement;
}): ReactElement {
  const outer = useRef<HTMLDivElement | null>(null);
  const viewport = useRef<HTMLDivElement | null>(null);
  const [available, setAvailable] = useState(0);
  const [zoom, setZoom] = useState<number | null>(null);
  const [picture, setPicture] = useState<string | null>(null);
  const anchor = useRef<{ px: number; py: number; ox: number; oy: number } | null>(null);

  useLayoutEffect(() => {
    const element = outer.current;
    if (!element) return;
    const measure = () => {
      const style = getComputedStyle(element);
      const inner = element.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      setAvailable(Math.min(640, Math.max(0, inner)));
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const fit = available > 0 ? available / size.w : 0;
  const minScale = Math.min(0.5, fit);
  const maxScale = Math.max(4, fit);
  const scale = zoom === null ? fit : Math.min(maxScale, Math.max(minScale, zoom));
  const zoomed = scale > fit * 1.001;

  // Keep the page point under the pointer (or the view's centre) where it was.
  const zoomTo = useCallback((next: number, at?: { x: number; y: number }) => {
    const view = viewport.current;
    if (!view || fit === 0) return;
    const clamped = Math.min(maxScale, Math.max(minScale, next));
    const rect = view.getBoundingClientRect();
    const ox = at ? at.x - rect.left : view.clientWidth / 2;
    const oy = at ? at.y - rect.top : view.clientHeight / 2;
    anchor.current = { px: (view.scrollLeft + ox) / scale, py: (view.scrollTop + oy) / scale, ox, oy };
    setZoom(Math.abs(clamped - fit) < 1e-9 ? null : clamped);
  }, [fit, minScale, maxScale, scale]);

  useLayoutEffect(() => {
    const view = viewport.current;
    const kept = anchor.current;
    if (!view || !kept) return;
    anchor.current = null;
    view.scrollLeft = kept.px * scale - kept.ox;
    view.scrollTop = kept.py * scale - kept.oy;
  }, [scale]);

  useEffect(() => {
    const view = viewport.current;
    if (!view) return;
    const onWheel = (event: WheelEvent) => {
      if (!event.ctrlKey && !event.metaKey) return;
      event.preventDefault();
      const delta = Math.max(-200, Math.min(200, event.deltaY));
      zoomTo(scale * Math.exp(-delta * (WHEEL_K[event.deltaMode] ?? WHEEL_K[0]!)), { x: event.clientX, y: event.clientY });
    };
    view.addEventListener("wheel", onWheel, { passive: false });
    return () => view.removeEventListener("wheel", onWheel);
  }, [scale, zoomTo]);

  // The page picture, drawn again when the page or the available width changes.
  useEffect(() => {
    if (available === 0) return;
    const controller = new AbortController();
    let made: string | null = null;
    (async () => {
      const proxy = await doc.getPage(page);
      const ratio = Math.min(globalThis.devicePixelRatio || 1, 3);
      const pictureScale = Math.min((Math.max(available, 320) * ratio * 1.5) / size.w, Math.sqrt(4_000_000 / (size.w * size.h)));
      const { canvas } = await renderPage(proxy, { scale: pictureScale, signal: controller.signal });
      try {
        const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/jpeg", 0.88));
        if (!blob || controller.signal.aborted) return;
        made = URL.createObjectURL(blob);
        setPicture(made);
      } finally {
        releaseCanvas(canvas);
      }
    })().catch(() => undefined);
    return () => {
      controller.abort();
      if (made) URL.revokeObjectURL(made);
    };
  }, [doc, page, available, size.w, size.h]);

  const width = size.w * scale;
  const height = size.h * scale;
  const step = (direction: 1 | -1) => {
    const steps = direction > 0 ? SIGN_ZOOM_STEPS.filter((s) => s > scale + 1e-6) : SIGN_ZOOM_STEPS.filter((s) => s < scale - 1e-6);
    const next = direction > 0 ? (steps[0] ?? maxScale) : (steps.at(-1) ?? minScale);
    zoomTo(next);
  };
  return (
    <div ref={outer} className="sign-zoom">
      <div className="sign-zoom-bar">
        <button type="button" className={`card-text-button ${FOCUS_RING_CLASSES}`} disabled={scale <= minScale + 1e-6} onClick={() => step(-1)}>
          Zoom out
        </button>
        <span className="sign-zoom-level">{`${Math.round(scale * 100)}%`}</span>
        <button type="button" className={`card-text-button ${FOCUS_RING_CLASSES}`} disabled={scale >= maxScale - 1e-6} onClick={() => step(1)}>
          Zoom in
        </button>
        <button type="button" className={`card-text-button ${FOCUS_RING_CLASSES}`} disabled={zoom === null} onClick={() => zoomTo(fit)}>
          Fit width
        </button>
      </div>
      <div ref={viewport} className="sign-viewport"
        style={zoomed ? { maxHeight: "min(72vh, 760px)", overflow: "auto" } : { overflow: "hidden" }}>
        {width > 0 && (
          <div className="sign-page" role="group" aria-label={label} style={{ width, height }}>
            {picture ? <img className="sign-page-picture" src={picture} alt="" draggable={false} /> : <span className="sign-page-wait">Opening the page…</span>}
            {children({ width, height })}
          </div>
        )}
      </div>
    </div>
  );
}

// ---- the movable box --------------------------------------------------------------------------

type Drag =
  | { kind: "move"; id: number; x: number; y: number; box: PlacementBox }
  | { kind: "resize"; id: number; x: number; y: number; box: PlacementBox }
  | { kind: "turn"; id: number; angle: number };

const rad = (degrees: number) => (degrees * Math.PI) / 180;

function MovableBox({ label, box, angle, aspect, followsContent = false, view, size, disabled, onChange, onTurn, children }: {
  label: string;
  box: PlacementBox;
  angle: number;
  aspect?: number;
  followsContent?: boolean;
  view: PageView;
  size: Size;
  disabled: boolean;
  onChange: (box: PlacementBox) => void;
  onTurn?: (angle: number) => void;
  children: ReactElement;
}): ReactElement {
  const element = useRef<HTMLDivElement | null>(null);
  const drag = useRef<Drag | null>(null);
  const descriptionId = useId();
  const pageAspect = size.w / size.h;
  const clamped = (next: PlacementBox) => clampBox(next, angle, pageAspect);

  // A box following its content takes the width it was drawn with.
  useLayoutEffect(() => {
    if (!followsContent || !element.current || view.width === 0) return;
    // Compared after clamping: a text narrower than the smallest box would never settle.
    const next = clamped({ ...box, w: element.current.offsetWidth / view.width });
    if (Math.abs(next.w - box.w) > 0.002) onChange(next);
  });

  const scaleBy = (factor: number, from: PlacementBox) => {
    const next = scaledSize(from.w * view.width, from.h * view.height, factor, view.width, view.height, aspect);
    return clamped(resizeKeepingCorner(from, angle, next.w, next.h, view.width, view.height));
  };

  const start = (kind: Drag["kind"]) => (event: ReactPointerEvent<HTMLElement>) => {
    if (disabled) return;
    event.stopPropagation();
    if (drag.current) {
      // A second finger: give up the drag and put things back.
      const was = drag.current;
      drag.current = null;
      if (was.kind === "turn") onTurn?.(was.angle);
      else onChange(was.box);
      return;
    }
    if (event.button !== 0) return;
    event.preventDefault();
    (event.currentTarget as HTMLElement).setPointerCapture?.(event.pointerId);
    drag.current = kind === "turn"
      ? { kind, id: event.pointerId, angle }
      : { kind, id: event.pointerId, x: event.clientX, y: event.clientY, box };
  };
  const move = (event: ReactPointerEvent<HTMLElement>) => {
    const now = drag.current;
    if (!now || now.id !== event.pointerId) return;
    event.stopPropagation();
    if (now.kind === "turn") {
      const rect = element.current?.parentElement?.getBoundingClientRect();
      if (!rect) return;
      const cx = rect.left + (box.x + box.w / 2) * view.width;
      const cy = rect.top + (box.y + box.h / 2) * view.height;
      const degrees = (Math.atan2(event.clientY - cy, event.clientX - cx) * 180) / Math.PI + 90;
      onTurn?.(event.shiftKey ? Math.round(degrees / 15) * 15 : Math.round(degrees));
      return;
    }
    const dx = event.clientX - now.x;
    const dy = event.clientY - now.y;
    if (now.kind === "move") {
      onChange(clamped({ ...now.box, x: now.box.x + dx / view.width, y: now.box.y + dy / view.height }));
      return;
    }
    const a = rad(-angle);
    const mx = dx * Math.cos(a) - dy * Math.sin(a);
    const my = dx * Math.sin(a) + dy * Math.cos(a);
    const w = now.box.w * view.width;
    const h = now.box.h * view.height;
    if (event.shiftKey && !followsContent) {
      const nw = Math.min(view.width, Math.max(MIN_BOX_W * view.width, w + mx));
      const nh = Math.min(view.height, Math.max(MIN_BOX_H * view.height, h + my));
      onChange(clamped(resizeKeepingCorner(now.box, angle, nw, nh, view.width, view.height)));
      return;
    }
    onChange(scaleBy(1 + (mx * w + my * h) / (w * w + h * h), now.box));
  };
  const end = (event: ReactPointerEvent<HTMLElement>) => {
    if (drag.current?.id === event.pointerId) drag.current = null;
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (disabled || event.altKey || event.ctrlKey || event.metaKey) return;
    const points = event.shiftKey ? 10 : 1;
    let next: PlacementBox | undefined;
    let turn: number | undefined;
    switch (event.key) {
      case "ArrowLeft": next = clamped({ ...box, x: box.x - points / size.w }); break;
      case "ArrowRight": next = clamped({ ...box, x: box.x + points / size.w }); break;
      case "ArrowUp": next = clamped({ ...box, y: box.y - points / size.h }); break;
      case "ArrowDown": next = clamped({ ...box, y: box.y + points / size.h }); break;
      case "+": case "=": next = scaleBy(1.05, box); break;
      case "-": case "_": next = scaleBy(1 / 1.05, box); break;
      case "[": case "{": if (onTurn) turn = angle - (event.shiftKey ? 15 : 1); break;
      case "]": case "}": if (onTurn) turn = angle + (event.shiftKey ? 15 : 1); break;
      default: break;
    }
    if (next === undefined && turn === undefined) return;
    event.preventDefault();
    if (next) onChange(next);
    if (turn !== undefined) onTurn?.(turn);
    requestAnimationFrame(() => element.current?.scrollIntoView({ block: "nearest", inline: "nearest" }));
  };

  const name = `${label}, ${Math.round(box.x * size.w)} points from the left, ${Math.round(box.y * size.h)} points from the top` +
    (onTurn ? `, turned ${angle} degrees` : "");
  const description = "Arrow keys move it by 1 point, Shift with an arrow by 10 points. Plus and minus resize it." +
    (aspect ? " Hold Shift while dragging the corner to stretch it." : "") +
    (onTurn ? " The left and right square bracket keys turn it by 1 degree, with Shift by 15 degrees." : "");
  return (
    <div ref={element} className={`sign-box ${FOCUS_RING_CLASSES}${followsContent ? " sign-box-content" : ""}`}
      data-label={label} tabIndex={disabled ? -1 : 0} role="group" aria-roledescription="movable box" aria-label={name}
      aria-describedby={descriptionId} onKeyDown={onKeyDown}
      onPointerDown={start("move")} onPointerMove={move} onPointerUp={end} onPointerCancel={end}
      style={{
        left: `${box.x * 100}%`, top: `${box.y * 100}%`, height: `${box.h * 100}%`,
        ...(followsContent ? {} : { width: `${box.w * 100}%` }),
        transform: `rotate(${angle}deg)`,
      }}>
      {children}
      <span id={descriptionId} hidden>{description}</span>
      {!disabled && (
        <span className="sign-box-corner" aria-hidden="true"
          onPointerDown={start("resize")} onPointerMove={move} onPointerUp={end} onPointerCancel={end} />
      )}
      {!disabled && onTurn && (
        <span className="sign-box-turn" aria-hidden="true"
          onPointerDown={start("turn")} onPointerMove={move} onPointerUp={end} onPointerCancel={end} />
      )}
    </div>
  );
}

// ---- rotation -----------------------------------------------------------------------------------

const TURNS = [
  { step: -90, text: "-90°", name: "Turn 90 degrees left" },
  { step: -15, text: "-15°", name: "Turn 15 degrees left" },
  { step: 15, text: "+15°", name: "Turn 15 degrees right" },
  { step: 90, text: "+90°", name: "Turn 90 degrees right" },
];

function RotationControl({ angle, disabled, onChange }: { angle: number; disabled: boolean; onChange: (angle: number) => void }): ReactElement {
  const fieldId = useId();
  const [typed, setTyped] = useState(String(Math.round(angle)));
  useEffect(() => setTyped(String(Math.round(angle))), [angle]);
  return (
    <div role="group" aria-label="Rotate the signature" className="sign-rotation">
      <label htmlFor={fieldId} className="sr-only">Rotation in degrees</label>
      <input id={fieldId} type="number" className={FIELD_CLASSES} min={-180} max={180} step={1} value={typed} disabled={disabled}
        onChange={(event) => {
          setTyped(event.target.value);
          const value = Number(event.target.value);
          if (event.target.value.trim() !== "" && Number.isFinite(value)) onChange(Math.round(Math.max(-180, Math.min(180, value))));
        }} />
      <span className="pdf-editor-count">degrees</span>
      <input type="range" aria-label="Rotation" min={-180} max={180} step={1} value={Math.round(angle)} disabled={disabled}
        onChange={(event) => onChange(Number(event.target.value))} />
      {TURNS.map((turn) => (
        <button key={turn.step} type="button" className="card-text-button focus-ring" aria-label={turn.name} disabled={disabled}
          onClick={() => onChange(normalizeAngle(Math.round(angle) + turn.step))}>
          {turn.text}
        </button>
      ))}
      <button type="button" className="card-text-button focus-ring" disabled={disabled || angle === 0} onClick={() => onChange(0)}>
        Reset
      </button>
    </div>
  );
}
