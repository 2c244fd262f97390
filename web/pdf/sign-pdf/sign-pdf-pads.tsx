// Sign PDF's signature inputs: a pad to draw on (signature_pad) or a name to type, in the chosen
// ink, each giving the picture that is placed on the page.

import { useCallback, useEffect, useId, useRef, useState, type ReactElement } from "react";
import type SignaturePadType from "signature_pad";
import { FIELD_CLASSES, SegmentedControl, SettingsFieldset } from "../../toolkit/settings-fields";
import {
  INK_COLORS,
  isSignatureImage,
  MAX_TYPED_LENGTH,
  releaseCanvas,
  renderTextImage,
  serifFontStack,
  SIGNATURE_PAD_HEIGHT,
  trimCanvas,
  type SignatureImage,
} from "../pdf-tools-sign";

const PAD_LABEL =
  "Signature drawing area. Draw your signature with a mouse, finger or stylus. To use the keyboard instead, choose Type.";

type Update = (change: Record<string, unknown>) => void;

export function SignaturePanel({ options, update, disabled }: { options: Record<string, unknown>; update: Update; disabled: boolean }): ReactElement {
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
