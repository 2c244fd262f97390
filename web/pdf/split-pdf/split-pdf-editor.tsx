// Split PDF's options: every page, typed ranges or picked pages, with what the run will make.

import { useId, useRef, type KeyboardEvent, type ReactElement } from "react";
import { useBlocked } from "../../toolkit/use-blocked";
import type { ToolEditorProps } from "../../toolkit/contract";
import { splitBlockingReason, splitOutcome, type SplitMode } from "../page-editors";
import {
  countLine,
  PageThumbnail,
  pdfOpenProblem,
  useAnnounced,
  useMergedOptions,
  useResetOnNewFile,
  useShownPagesOption,
  useWarmPdfWorker,
} from "../pdf-editor-shared";
import { useOpenedPdf } from "../../documents/opened-pdf";
import { parsePageGroups, validPages } from "../pdf-tools-common";

const MODES: { mode: SplitMode; title: string; detail: string }[] = [
  { mode: "every", title: "Every page", detail: "One PDF per page" },
  { mode: "ranges", title: "Page ranges", detail: "One PDF per range" },
  { mode: "pick", title: "Pick pages", detail: "Picked pages in one PDF" },
];

export default function SplitPdfEditor({ files, options, onChange, disabled, announce }: ToolEditorProps): ReactElement {
  const file = files[0];
  const update = useMergedOptions(options, onChange);
  const password = typeof options.password === "string" ? options.password : "";
  const mode = (options.mode === "ranges" || options.mode === "pick" ? options.mode : "every") as SplitMode;
  const ranges = typeof options.ranges === "string" ? options.ranges : "";
  const picked = Array.isArray(options.picked) ? (options.picked as number[]) : [];
  useResetOnNewFile(file, () => update({ password: "", picked: [] }));
  const info = useOpenedPdf(file, password, { listPages: true });
  useWarmPdfWorker();
  useShownPagesOption(info, options, update);
  const count = info.status === "ok" ? info.count : 0;
  const state = { status: info.status, count, mode, ranges, picked };
  useBlocked(splitBlockingReason(state), options, onChange);
  const fieldId = useId();
  const hintId = useId();
  const radios = useRef<(HTMLInputElement | null)[]>([]);
  const outcome = splitOutcome(state);
  useAnnounced(outcome, announce);

  if (!file) return <></>;
  const problem = pdfOpenProblem(file, info, (password) => update({ password }), { disabled });
  if (problem) return problem;

  const onModeKey = (index: number) => (event: KeyboardEvent<HTMLInputElement>) => {
    const step = event.key === "ArrowDown" || event.key === "ArrowRight" ? 1 : event.key === "ArrowUp" || event.key === "ArrowLeft" ? -1 : 0;
    if (step === 0) return;
    event.preventDefault();
    const next = (index + step + MODES.length) % MODES.length;
    update({ mode: MODES[next]!.mode });
    radios.current[next]?.focus();
  };
  const pickedValid = validPages(picked, count);
  const invalidRanges = mode === "ranges" && ranges.trim() !== "" && info.status === "ok" && !parsePageGroups(ranges, count).ok;
  return (
    <section className="pdf-editor split-editor">
      <div className="pdf-editor-head">
        <h3 className="section-label">How to split</h3>
        <span className="pdf-editor-count">{countLine(info)}</span>
      </div>
      <div role="radiogroup" aria-label="How to split" className="split-modes">
        {MODES.map((entry, index) => (
          <label key={entry.mode} className={`split-mode${mode === entry.mode ? " is-selected" : ""}`}>
            <input
              ref={(element) => void (radios.current[index] = element)}
              type="radio"
              name="split-mode"
              value={entry.mode}
              checked={mode === entry.mode}
              disabled={disabled}
              tabIndex={mode === entry.mode ? 0 : -1}
              onKeyDown={onModeKey(index)}
              onChange={() => update({ mode: entry.mode })}
            />
            <span className="split-mode-title">{entry.title}</span>
            <span className="split-mode-detail">{entry.detail}</span>
          </label>
        ))}
      </div>
      {mode === "ranges" && (
        <div className="pdf-field">
          <label htmlFor={fieldId}>Pages to split out</label>
          <input
            id={fieldId}
            type="text"
            value={ranges}
            placeholder="For example 1-3, 5, 8-"
            disabled={disabled}
            aria-describedby={hintId}
            aria-invalid={invalidRanges || undefined}
            onChange={(event) => update({ ranges: event.target.value })}
          />
          <p id={hintId} className="pdf-field-hint">
            Separate ranges with commas. Each range becomes its own PDF. 8- means page 8 to the end.
          </p>
        </div>
      )}
      {mode === "pick" && info.status === "ok" && (
        <div className="pdf-pick">
          <div className="pdf-editor-head">
            <h4 className="section-label">Tap the pages to keep</h4>
            <span>
              <button type="button" className="card-text-button focus-ring" disabled={disabled}
                onClick={() => update({ picked: Array.from({ length: count }, (_, i) => i + 1) })}>
                Select all
              </button>
              <button type="button" className="card-text-button focus-ring" disabled={disabled} onClick={() => update({ picked: [] })}>
                Clear
              </button>
            </span>
          </div>
          <div className="pdf-grid">
            {Array.from({ length: count }, (_, i) => i + 1).map((page) => {
              const on = pickedValid.includes(page);
              return (
                <button key={page} type="button" className={`pdf-grid-page focus-ring${on ? " is-on" : ""}`} aria-pressed={on}
                  aria-label={`Page ${page}`} disabled={disabled}
                  onClick={() => update({ picked: on ? pickedValid.filter((p) => p !== page) : [...pickedValid, page].sort((a, b) => a - b) })}>
                  <PageThumbnail doc={info.doc} page={page} cssWidth={92} lazy />
                  <span className="pdf-grid-label">{page}</span>
                </button>
              );
            })}
          </div>
        </div>
      )}
      <p className="pdf-outcome">{outcome}</p>
      {password !== "" && info.status === "ok" && <p className="pdf-editor-note">The new PDFs won't need a password to open.</p>}
    </section>
  );
}
