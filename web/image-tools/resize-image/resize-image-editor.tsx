// Options of Resize image: pixels with the aspect lock, or a percentage; the new size of each image.

import { useEffect, type ReactElement } from "react";
import { useBlocked } from "../../toolkit/use-blocked";
import type { ToolEditorProps, ToolOptions } from "../../toolkit/contract";
import { MAX_CANVAS_PIXELS } from "../../toolkit/canvas";
import { SegmentedControl, SettingsPanel } from "../../toolkit/editor-controls";
import { useImageSizes } from "../image-tools-preview";
import { MAX_SIDE, percentOf, RESIZE_DEFAULTS, targetSize } from "./resize-image";
import { NumberField, useFieldValidity } from "../number-field";

const MEASURED = 8;
const PERCENT_PRESETS = [25, 50, 75];

export default function ResizeImageEditor({ files, options: raw, onChange, disabled }: ToolEditorProps): ReactElement {
  const options: ToolOptions = { ...RESIZE_DEFAULTS, ...raw };
  const sizes = useImageSizes(files, MEASURED);
  const first = sizes[0];
  const { report, reason } = useFieldValidity();
  useBlocked(reason, raw, onChange);
  const patch = (change: ToolOptions) => onChange((previous: ToolOptions) => ({ ...previous, ...change }));

  useEffect(() => {
    // Over the latest options: a size typed while this one was being read is kept.
    if (!raw.seeded && first) {
      onChange((previous: ToolOptions) => (previous.seeded ? previous : { ...previous, width: first.width, height: first.height, seeded: true }));
    }
    // Seeds once, from the first image's size.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [raw.seeded, first?.width, first?.height]);

  const lock = options.lock === true;
  const anchor = options.anchor === "height" ? "height" : "width";
  const preview = lock && first ? targetSize({ ...options, unit: "px" }, first.width, first.height) : null;
  const shownWidth = anchor === "height" && preview ? preview.width : Number(options.width) || 1;
  const shownHeight = anchor === "width" && preview ? preview.height : Number(options.height) || 1;
  const ratios = new Set(sizes.filter((s) => s).map((s) => (s!.width / s!.height).toFixed(3)));
  const percent = percentOf(options.percent);

  return (
    <SettingsPanel label="Resize settings">
      <SegmentedControl
        label="Resize by"
        options={[
          { value: "px", label: "Pixels" },
          { value: "percent", label: "Percent" },
        ]}
        value={options.unit === "percent" ? "percent" : "px"}
        onChange={(unit) => patch({ unit })}
        disabled={disabled}
      />
      {options.unit === "percent" ? (
        <div className="image-tools-field">
          <NumberField label="Scale" value={percent} min={1} max={1000} suffix="%" disabled={disabled}
            onCommit={(p) => patch({ percent: p })} onValidity={report("percent")} />
          <div role="group" aria-label="Scale presets" className="image-tools-presets">
            {PERCENT_PRESETS.map((p) => (
              <button key={p} type="button" className="small-button focus-ring" aria-pressed={percent === p} disabled={disabled}
                onClick={() => patch({ percent: p })}>
                {p}%
              </button>
            ))}
          </div>
        </div>
      ) : (
        <div className="image-tools-field">
          <div className="image-tools-pair">
            <NumberField label="Width" value={shownWidth} min={1} max={MAX_SIDE} suffix="px" disabled={disabled}
              onCommit={(width) => patch({ width, anchor: "width", seeded: true })} onValidity={report("width")} />
            <NumberField label="Height" value={shownHeight} min={1} max={MAX_SIDE} suffix="px" disabled={disabled}
              onCommit={(height) => patch({ height, anchor: "height", seeded: true })} onValidity={report("height")} />
          </div>
          <label className="image-tools-check">
            <input type="checkbox" checked={lock} disabled={disabled}
              onChange={(event) => patch({ lock: event.target.checked, width: shownWidth, height: shownHeight })} />
            Lock aspect ratio
          </label>
          {lock && files.length > 1 && ratios.size > 1 && (
            <p className="image-tools-hint">Each image keeps its own proportions: the {anchor} you set applies to all of them.</p>
          )}
        </div>
      )}
      {files.length > 0 && (
        <div className="image-tools-sizes">
          <p className="field-label" id="resize-sizes-label">New sizes</p>
          <ul aria-labelledby="resize-sizes-label" className="image-tools-list">
            {files.slice(0, MEASURED).map((file, i) => {
              const size = sizes[i];
              let text: ReactElement | string;
              if (size === undefined) text = "Reading size…";
              else if (size === null) text = "Size unknown";
              else {
                const next = targetSize(options, size.width, size.height);
                const tooLarge = next.width * next.height > MAX_CANVAS_PIXELS;
                text = (
                  <>
                    {size.width} x {size.height} →{" "}
                    <span className={tooLarge ? "text-warning" : undefined}>
                      {next.width} x {next.height}
                      {tooLarge && " (too large for the browser)"}
                    </span>
                  </>
                );
              }
              return (
                <li key={i} className="image-tools-line">
                  <span className="image-tools-line-name">{file.name}</span> <span className="image-tools-line-size">{text}</span>
                </li>
              );
            })}
            {files.length > MEASURED && <li className="image-tools-line">and {files.length - MEASURED} more with the same settings</li>}
          </ul>
        </div>
      )}
    </SettingsPanel>
  );
}
