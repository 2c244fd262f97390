// Options of Split image: rows and columns, grid presets, and the cut lines over a preview.

import type { ReactElement } from "react";
import { useBlocked } from "../../toolkit/use-blocked";
import type { ToolEditorProps, ToolOptions } from "../../toolkit/contract";
import { SettingsPanel } from "../../toolkit/editor-controls";
import { useImagePreview } from "../image-tools-preview";
import { NumberField, useFieldValidity } from "../number-field";
import { edges, MAX_SPLIT, splitGrid } from "./split-image";

const PRESETS: readonly { label: string; rows: number; cols: number }[] = [
  { label: "3 strips", rows: 3, cols: 1 },
  { label: "2 x 2", rows: 2, cols: 2 },
  { label: "3 x 3", rows: 3, cols: 3 },
  { label: "1 x 3", rows: 1, cols: 3 },
];

export default function SplitImageEditor({ files, options, onChange, disabled }: ToolEditorProps): ReactElement {
  const { rows, cols } = splitGrid(options);
  const preview = useImagePreview(files[0]);
  const { report, reason } = useFieldValidity();
  const ready = preview.status === "ready" ? preview : null;
  const tooSmall = ready !== null && (rows > ready.height || cols > ready.width);
  const smallText = ready ? `This image is only ${ready.width} x ${ready.height} pixels. Choose fewer rows or columns.` : "";
  useBlocked(reason ?? (tooSmall ? smallText : null), options, onChange);
  const patch = (change: ToolOptions) => onChange((previous: ToolOptions) => ({ ...previous, ...change }));
  const n = rows * cols;

  return (
    <SettingsPanel label="Split settings">
      <div className="image-tools-pair">
        <NumberField label="Rows" value={rows} min={1} max={MAX_SPLIT} disabled={disabled} onCommit={(r) => patch({ rows: r })} onValidity={report("rows")} />
        <NumberField label="Columns" value={cols} min={1} max={MAX_SPLIT} disabled={disabled} onCommit={(c) => patch({ cols: c })} onValidity={report("cols")} />
      </div>
      <div role="group" aria-label="Grid presets" className="image-tools-presets">
        {PRESETS.map((p) => (
          <button key={p.label} type="button" className="small-button focus-ring" disabled={disabled}
            aria-pressed={rows === p.rows && cols === p.cols} onClick={() => patch({ rows: p.rows, cols: p.cols })}>
            {p.label}
          </button>
        ))}
      </div>
      {files.length > 0 && (
        // The picture's box and the sentence under it take their space before the picture is read,
        // so that nothing under them moves when it is drawn or fails.
        <div className="split-preview">
          <div className="split-preview-box">
            {ready && (
              <div className="split-preview-frame" style={{ aspectRatio: `${ready.width} / ${ready.height}` }}>
                <img src={ready.url} alt="" className="split-preview-image" />
                <svg className="split-preview-lines" viewBox={`0 0 ${ready.width} ${ready.height}`} preserveAspectRatio="none" aria-hidden="true">
                  {edges(ready.width, cols).slice(1, -1).map((x) => (
                    <line key={`x${x}`} x1={x} y1={0} x2={x} y2={ready.height} />
                  ))}
                  {edges(ready.height, rows).slice(1, -1).map((y) => (
                    <line key={`y${y}`} x1={0} y1={y} x2={ready.width} y2={y} />
                  ))}
                </svg>
              </div>
            )}
            {preview.status === "error" && (
              <p className="image-tools-hint">This image can't be previewed in your browser, but you can still try to split it.</p>
            )}
          </div>
          {!ready ? (
            <p className="image-tools-hint" aria-hidden="true">
              &nbsp;
            </p>
          ) : tooSmall ? (
            <p className="image-tools-hint text-warning">{smallText}</p>
          ) : (
            <p className="image-tools-hint">
              {n} {n === 1 ? "piece" : "pieces"}, each about {Math.round(ready.width / cols)} x {Math.round(ready.height / rows)} px,
              saved as separate files.
            </p>
          )}
        </div>
      )}
    </SettingsPanel>
  );
}
