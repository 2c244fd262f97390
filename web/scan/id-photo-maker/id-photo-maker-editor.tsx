// ID photo maker's editor: the camera, the format list, the live preview with crop steps, the
// background and the print sheet.

import { ArrowDown, ArrowLeft, ArrowRight, ArrowUp, Minus, Plus, RotateCcw } from "lucide-react";
import { useEffect, useId, useMemo, useState, type ReactElement, type ReactNode } from "react";
import { useBlocked } from "../../toolkit/use-blocked";
import type { ToolEditorProps, ToolOptions } from "../../toolkit/contract";
import { EngineError } from "../../toolkit/errors";
import { canvasToBlob, releaseCanvas } from "../../toolkit/canvas";
import { CameraCapture } from "../../toolkit/camera";
import { focusRing, SegmentedControl, SettingsPanel, StatusLine, smallButton } from "../../toolkit/editor-controls";
import { sheetChoice, type SheetChoice } from "./id-photo-maker";
import { composeIdPhoto, normaliseIdPhotoOptions, SHIFT_RANGE, ZOOM_RANGE } from "./composition";
import { getPhotoAnalysis, type PhotoAnalysis } from "./face";
import {
  BACKGROUND_OPTIONS,
  COMMON_FORMATS,
  COUNTRY_FORMATS,
  findFormat,
  headRangeMm,
  mmLabel,
  type IdPhotoFormat,
} from "./formats";

export const NOTICE =
  "Vorn applies the size and background for the format you pick, but final acceptance rests with the issuing authority. Check the current official requirements for your country before you submit.";

type Analysis = { status: "idle" } | { status: "running" } | { status: "ready"; analysis: PhotoAnalysis } | { status: "failed"; error: EngineError | null; message: string };

export function formatSummary(f: IdPhotoFormat): string {
  const [low, high] = headRangeMm(f);
  return `${mmLabel(f.widthMm)} x ${mmLabel(f.heightMm)} mm, ${f.widthPx} x ${f.heightPx} px at ${f.dpi} dpi, up to ${f.maxKb} KB. Head (chin to top of hair) ${mmLabel(low)} to ${mmLabel(high)} mm.`;
}

/** The two groups of the format list for a search text; the current format first when hidden. */
export function formatGroups(search: string, current: IdPhotoFormat) {
  const q = search.trim().toLowerCase();
  const common = COMMON_FORMATS.filter((f) => f.label.toLowerCase().includes(q));
  const country = COUNTRY_FORMATS.filter((f) => f.label.toLowerCase().includes(q) || f.id.toLowerCase() === q);
  const hidden = ![...common, ...country].includes(current);
  return { common, country, hidden };
}

const step = (value: number, delta: number, [low, high]: readonly [number, number]) =>
  Math.min(high, Math.max(low, Math.round((value + delta) * 100) / 100));

function FormatOption({ format, selected, onPick, disabled }: { format: IdPhotoFormat; selected: boolean; onPick: () => void; disabled: boolean }) {
  return (
    <li
      role="option"
      aria-selected={selected}
      aria-disabled={disabled || undefined}
      tabIndex={selected ? 0 : -1}
      className={`idphoto-format${selected ? " idphoto-format-selected" : ""}`}
      onClick={() => !disabled && onPick()}
      onKeyDown={(e) => {
        if (!disabled && (e.key === "Enter" || e.key === " ")) {
          e.preventDefault();
          onPick();
        }
      }}
    >
      {format.label}
    </li>
  );
}

function IconButton({ label, onClick, disabled, children }: { label: string; onClick: () => void; disabled: boolean; children: ReactNode }) {
  return (
    <button type="button" className={smallButton} aria-label={label} title={label} onClick={onClick} disabled={disabled}>
      {children}
    </button>
  );
}

export default function IdPhotoEditor({ files, options, onChange, disabled, onAddFiles }: ToolEditorProps): ReactElement {
  const file = files[0];
  const format = findFormat(options.spec);
  const normal = normaliseIdPhotoOptions(options);
  const [analysis, setAnalysis] = useState<Analysis>({ status: "idle" });
  const [preview, setPreview] = useState<{ url: string; notes: string[] } | null>(null);
  const [making, setMaking] = useState(false);
  const [search, setSearch] = useState("");
  const searchId = useId();
  const patch = (change: ToolOptions) => onChange((previous: ToolOptions) => ({ ...previous, ...change }));

  useEffect(() => {
    if (!file) {
      setAnalysis({ status: "idle" });
      return;
    }
    let current = true;
    setAnalysis({ status: "running" });
    getPhotoAnalysis(file).then(
      (result) => current && setAnalysis({ status: "ready", analysis: result }),
      (failure: unknown) => {
        if (!current) return;
        const error = failure instanceof EngineError ? failure : null;
        setAnalysis({ status: "failed", error, message: error?.userMessage ?? `We couldn't read ${file.name}.` });
      },
    );
    return () => {
      current = false;
    };
  }, [file]);

  const blockedBy =
    analysis.status === "failed" && analysis.error?.code !== "network" ? `${analysis.message} Pick another photo to continue.` : null;
  useBlocked(blockedBy, options, onChange);

  const ready = analysis.status === "ready" ? analysis.analysis : null;
  const { background, zoom, dx, dy } = normal;
  useEffect(() => {
    if (!ready) {
      setPreview(null);
      return;
    }
    let current = true;
    let url: string | undefined;
    setMaking(true);
    void (async () => {
      const composed = composeIdPhoto(ready, format, { background, zoom, dx, dy });
      try {
        const blob = await canvasToBlob(composed.canvas, "image/jpeg", 0.9);
        if (!current) return;
        url = URL.createObjectURL(blob);
        setPreview({ url, notes: composed.notes });
      } catch {
        if (current) setPreview(null);
      } finally {
        releaseCanvas(composed.canvas);
        if (current) setMaking(false);
      }
    })();
    return () => {
      current = false;
      if (url) URL.revokeObjectURL(url);
    };
  }, [ready, format, background, zoom, dx, dy]);

  const notes = preview?.notes ?? [];
  const groups = useMemo(() => formatGroups(search, format), [search, format]);
  const stepsOff = disabled || !ready;
  const own = BACKGROUND_OPTIONS.find((o) => o.color === format.background);
  const backgrounds = [
    { value: "default", label: `Format default (${own?.label ?? "White"})`, swatch: format.background },
    ...BACKGROUND_OPTIONS.filter((o) => o.color !== format.background).map((o) => ({ value: o.color, label: o.label, swatch: o.color })),
    { value: "keep", label: "Keep my background", swatch: null },
  ];
  const chosenBackground = backgrounds.find((b) => b.value.toLowerCase() === background.toLowerCase())?.value ?? "default";

  if (!file) {
    return (
      <CameraCapture
        mode="photo"
        facing="user"
        startLabel="Use this computer's camera"
        filePrefix="id-photo"
        hint="Face the camera straight on, in even light, with a plain wall behind you."
        onFile={(photo) => onAddFiles([photo])}
        disabled={disabled}
      />
    );
  }

  return (
    <div className="idphoto-editor">
      <SettingsPanel label="Photo format">
        <label htmlFor={searchId} className="field-label">
          Format
        </label>
        <input id={searchId} type="search" className="idphoto-search" placeholder="Search a country" value={search} onChange={(e) => setSearch(e.target.value)} />
        <ul role="listbox" aria-label="Photo format" className="idphoto-formats">
          {groups.hidden && <FormatOption format={format} selected onPick={() => undefined} disabled={disabled} />}
          <li role="group" aria-label="Common formats">
            <p className="idphoto-group-title" aria-hidden="true">Common formats</p>
            <ul role="none">
              {groups.common.map((f) => (
                <FormatOption key={f.id} format={f} selected={f === format} onPick={() => patch({ spec: f.id })} disabled={disabled} />
              ))}
            </ul>
          </li>
          <li role="group" aria-label="Passport photo by country">
            <p className="idphoto-group-title" aria-hidden="true">Passport photo by country</p>
            <ul role="none">
              {groups.country.map((f) => (
                <FormatOption key={f.id} format={f} selected={f === format} onPick={() => patch({ spec: f.id })} disabled={disabled} />
              ))}
            </ul>
          </li>
        </ul>
        <p className="idphoto-summary">{formatSummary(format)}</p>
      </SettingsPanel>

      <SettingsPanel label="Preview">
        <div className="idphoto-preview" style={{ aspectRatio: `${format.widthPx} / ${format.heightPx}` }}>
          {analysis.status === "running" && <StatusLine>Finding your face… The face detection model loads the first time (about 1.5 MB).</StatusLine>}
          {analysis.status === "failed" && <StatusLine tone="warning">{analysis.message}</StatusLine>}
          {ready && !preview && making && <StatusLine>Making the preview…</StatusLine>}
          {preview && <img src={preview.url} alt={`Preview of your ${format.label} photo`} />}
        </div>
        <div className="idphoto-preview-foot">
          {/* Beside the steps, in a box of their height that scrolls when they need more: the notes
              come seconds after the photo, and must not push down what follows. */}
          <div className="idphoto-notes">
            {notes.length > 0 && (
              <div className={`idphoto-notes-list ${focusRing}`} role="group" aria-label="Notes on your photo" tabIndex={0}>
                {notes.map((note) => (
                  <StatusLine key={note} tone="warning">
                    {note}
                  </StatusLine>
                ))}
              </div>
            )}
          </div>
          <div role="group" aria-label="Adjust the crop" className="idphoto-adjust">
            <p className="field-label">Adjust</p>
            <div className="idphoto-adjust-grid">
              <IconButton label="Smaller head" disabled={stepsOff || zoom <= ZOOM_RANGE[0]} onClick={() => patch({ zoom: step(zoom, -0.02, ZOOM_RANGE) })}>
                <Minus size={16} aria-hidden="true" />
              </IconButton>
              <IconButton label="Move up" disabled={stepsOff || dy <= SHIFT_RANGE[0]} onClick={() => patch({ dy: step(dy, -0.02, SHIFT_RANGE) })}>
                <ArrowUp size={16} aria-hidden="true" />
              </IconButton>
              <IconButton label="Larger head" disabled={stepsOff || zoom >= ZOOM_RANGE[1]} onClick={() => patch({ zoom: step(zoom, 0.02, ZOOM_RANGE) })}>
                <Plus size={16} aria-hidden="true" />
              </IconButton>
              <IconButton label="Move left" disabled={stepsOff || dx <= SHIFT_RANGE[0]} onClick={() => patch({ dx: step(dx, -0.02, SHIFT_RANGE) })}>
                <ArrowLeft size={16} aria-hidden="true" />
              </IconButton>
              <IconButton label="Reset the crop" disabled={stepsOff} onClick={() => patch({ zoom: 1, dx: 0, dy: 0 })}>
                <RotateCcw size={16} aria-hidden="true" />
              </IconButton>
              <IconButton label="Move right" disabled={stepsOff || dx >= SHIFT_RANGE[1]} onClick={() => patch({ dx: step(dx, 0.02, SHIFT_RANGE) })}>
                <ArrowRight size={16} aria-hidden="true" />
              </IconButton>
              <span />
              <IconButton label="Move down" disabled={stepsOff || dy >= SHIFT_RANGE[1]} onClick={() => patch({ dy: step(dy, 0.02, SHIFT_RANGE) })}>
                <ArrowDown size={16} aria-hidden="true" />
              </IconButton>
              <span />
            </div>
          </div>
        </div>
      </SettingsPanel>

      <SettingsPanel label="Background and printing">
        <div role="radiogroup" aria-label="Background" className="idphoto-backgrounds">
          <p className="field-label" aria-hidden="true">Background</p>
          {backgrounds.map((b) => (
            <label key={b.value} className="idphoto-background">
              <input type="radio" name="idphoto-background" checked={chosenBackground === b.value} disabled={disabled} onChange={() => patch({ background: b.value })} />
              {b.swatch && <span className="idphoto-swatch" style={{ background: b.swatch }} aria-hidden="true" />}
              {b.label}
            </label>
          ))}
        </div>
        <SegmentedControl<SheetChoice>
          label="Also make"
          options={[
            { value: "none", label: "Digital photo only" },
            { value: "4x6", label: "4x6 in print (JPG)" },
            { value: "a4", label: "A4 print sheet (PDF)" },
          ]}
          value={sheetChoice(options.sheet)}
          onChange={(sheet) => patch({ sheet })}
          disabled={disabled}
        />
      </SettingsPanel>
      <p className="idphoto-notice">{NOTICE}</p>
    </div>
  );
}
