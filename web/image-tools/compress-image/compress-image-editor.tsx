// Options of Compress image: mode, level or size limit, format, and each image's size before and
// after, computed through the same queue the run uses.

import { useEffect, useState, type ReactElement } from "react";
import { QualityLevelPicker } from "../../toolkit/QualityLevelPicker";
import { formatBytes } from "../../toolkit/format";
import { useBlocked } from "../../toolkit/use-blocked";
import type { ToolEditorProps, ToolOptions } from "../../toolkit/contract";
import { EngineError } from "../../toolkit/errors";
import { SegmentedControl, SettingsPanel } from "../../toolkit/editor-controls";
import {
  compressFile,
  LEVEL_NAMES,
  limitText,
  MAX_TARGET_KB,
  MIN_TARGET_KB,
  normalizeCompress,
  SIZE_PRESETS_KB,
  type CompressOptions,
  type CompressResult,
} from "./compress-image";
import { NumberField, useFieldValidity } from "../number-field";

const PREVIEW_COUNT = 6;
const PREVIEW_DELAY_MS = 350;

type Line = { status: "running" } | { status: "done"; result: CompressResult } | { status: "failed"; code: string };

interface Previews {
  key: string;
  files: readonly File[];
  lines: Line[];
}

const isPng = (file: File) => (file.type || file.name).toLowerCase().endsWith("png");

function percentChange(before: number, after: number): string {
  const p = Math.round((1 - after / before) * 100);
  if (p > 0) return ` (\u2212${p}%)`;
  if (p < 0) return ` (+${-p}%)`;
  return "";
}

function SizeText({ file, line, options }: { file: File; line: Line | undefined; options: CompressOptions }): ReactElement {
  const before = formatBytes(file.size);
  if (!line || line.status === "running") return <>{before} → calculating…</>;
  if (line.status === "failed") return <>{line.code === "too_large" ? "Too large for the browser" : "Can't read this image"}</>;
  const { result } = line;
  if (result.kept) return <>{before}, can't get smaller at {LEVEL_NAMES[options.level]}: original kept</>;
  return (
    <>
      {before} → <strong>{formatBytes(result.blob.size)}</strong>
      {percentChange(file.size, result.blob.size)}
      {result.scaled && `, resized to ${result.width} x ${result.height}`}
      {options.mode === "target" && result.metTarget === false && (
        <span className="text-warning">, can't reach {limitText(options.targetKB)}</span>
      )}
    </>
  );
}

export default function CompressImageEditor({ files, options: raw, onChange, disabled }: ToolEditorProps): ReactElement {
  const options = normalizeCompress(raw);
  const key = JSON.stringify(options);
  const { report, reason } = useFieldValidity();
  useBlocked(reason, raw, onChange);
  const change = (patch: Partial<CompressOptions>) =>
    onChange((previous: ToolOptions) => ({ ...previous, ...normalizeCompress(previous), ...patch }));

  const shown = files.slice(0, PREVIEW_COUNT);
  const shownKey = shown.map((f) => `${f.name}|${f.size}|${f.lastModified}`).join("/");
  const [previews, setPreviews] = useState<Previews | null>(null);
  useEffect(() => {
    if (disabled || shown.length === 0) return;
    const abort = new AbortController();
    const list = shown;
    const timer = setTimeout(async () => {
      const lines: Line[] = list.map(() => ({ status: "running" }));
      setPreviews({ key, files: list, lines: [...lines] });
      for (let i = 0; i < list.length; i++) {
        try {
          lines[i] = { status: "done", result: await compressFile(list[i]!, options, abort.signal) };
        } catch (failure) {
          if (abort.signal.aborted) return;
          lines[i] = { status: "failed", code: failure instanceof EngineError ? failure.code : "invalid_file" };
        }
        if (abort.signal.aborted) return;
        setPreviews({ key, files: list, lines: [...lines] });
      }
    }, PREVIEW_DELAY_MS);
    return () => {
      clearTimeout(timer);
      abort.abort();
    };
    // The first files, the options and the enabled state decide the previews.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, shownKey, disabled]);

  const current =
    previews && previews.key === key && previews.files.length === shown.length && previews.files.every((f, i) => f === shown[i])
      ? previews
      : null;
  const lines = current?.lines ?? [];
  const finished = current !== null && lines.length === shown.length && lines.every((l) => l.status !== "running");
  const before = shown.reduce((sum, f) => sum + f.size, 0);
  const after = lines.reduce((sum, l) => sum + (l.status === "done" ? l.result.blob.size : 0), 0);
  const single = shown.length === 1 && lines[0]?.status === "done" ? lines[0].result.blob.size : null;

  return (
    <SettingsPanel label="Compression settings">
      <SegmentedControl
        label="Compress by"
        options={[
          { value: "level", label: "Quality level" },
          { value: "target", label: "Size limit" },
        ]}
        value={options.mode}
        onChange={(mode) => change({ mode })}
        disabled={disabled}
      />
      {options.mode === "level" ? (
        <QualityLevelPicker label="Quality" options={["Full", "Balanced", "Small"]} value={options.level} onChange={(level) => change({ level })} />
      ) : (
        <div className="image-tools-field">
          <NumberField
            label="Max size per image"
            value={options.targetKB}
            min={MIN_TARGET_KB}
            max={MAX_TARGET_KB}
            suffix="KB"
            disabled={disabled}
            onCommit={(targetKB) => change({ targetKB })}
            onValidity={report("targetKB")}
          />
          <div role="group" aria-label="Size limit presets" className="image-tools-presets">
            {SIZE_PRESETS_KB.map((kb) => (
              <button
                key={kb}
                type="button"
                className="small-button focus-ring"
                aria-pressed={options.targetKB === kb}
                disabled={disabled}
                onClick={() => change({ targetKB: kb })}
              >
                {limitText(kb)}
              </button>
            ))}
          </div>
        </div>
      )}
      <SegmentedControl
        label="Format"
        options={[
          { value: "keep", label: "Keep" },
          { value: "jpg", label: "JPG" },
          { value: "webp", label: "WEBP" },
        ]}
        value={options.format}
        onChange={(format) => change({ format })}
        disabled={disabled}
      />
      {options.format === "keep" && files.some(isPng) && (
        <p className="image-tools-hint">
          PNG is lossless, so PNGs get smaller by reducing their pixel size. Choose JPG or WEBP for much smaller files.
        </p>
      )}
      {files.length > 0 && (
        <div className="image-tools-sizes">
          <p className="field-label" id="compress-sizes-label">
            Size before and after
          </p>
          <ul aria-labelledby="compress-sizes-label" className="image-tools-list">
            {shown.map((file, i) => (
              <li key={i} className="image-tools-line">
                <span className="image-tools-line-name">{file.name}</span>{" "}
                <span className="image-tools-line-size">
                  <SizeText file={file} line={lines[i]} options={options} />
                </span>
              </li>
            ))}
            {files.length > PREVIEW_COUNT && (
              <li className="image-tools-line">The other {files.length - PREVIEW_COUNT} sizes show after compressing.</li>
            )}
          </ul>
          {shown.length > 1 && finished && after > 0 && (
            <p className="image-tools-total">
              Total: {formatBytes(before)} → {formatBytes(after)}
              {after < before && ` (${Math.round((1 - after / before) * 100)}% smaller)`}
            </p>
          )}
          {shown.length === 1 && (
            <span className="sr-only" aria-live="polite">
              {single !== null ? `New size ${formatBytes(single)}` : ""}
            </span>
          )}
        </div>
      )}
    </SettingsPanel>
  );
}
