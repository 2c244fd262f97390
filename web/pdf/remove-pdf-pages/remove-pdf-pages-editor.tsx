// Remove PDF Pages' options: typed pages or tapped pictures, with what the new PDF keeps.

import { useId, type ReactElement } from "react";
import { Trash2 } from "lucide-react";
import { useBlocked } from "../../toolkit/use-blocked";
import type { ToolEditorProps } from "../../toolkit/contract";
import { invertPages, removalFromText, removalList, removeBlockingReason, removeOutcome, togglePage } from "../page-editors";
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
import { formatPageRanges, parsePageGroups } from "../pdf-tools-common";

export default function RemovePagesEditor({ files, options, onChange, disabled, announce }: ToolEditorProps): ReactElement {
  const file = files[0];
  const update = useMergedOptions(options, onChange);
  const password = typeof options.password === "string" ? options.password : "";
  const ranges = typeof options.ranges === "string" ? options.ranges : "";
  const remove = Array.isArray(options.remove) ? (options.remove as number[]) : [];
  useResetOnNewFile(file, () => update({ password: "", remove: [], ranges: "" }));
  const info = useOpenedPdf(file, password, { listPages: true });
  useWarmPdfWorker();
  useShownPagesOption(info, options, update);
  const count = info.status === "ok" ? info.count : 0;
  const state = { status: info.status, count, ranges, remove };
  useBlocked(removeBlockingReason(state), options, onChange);
  const fieldId = useId();
  const hintId = useId();
  const outcome = removeOutcome(state);
  useAnnounced(outcome, announce);

  if (!file) return <></>;
  const problem = pdfOpenProblem(file, info, (password) => update({ password }), { disabled });
  if (problem) return problem;

  const list = removalList(remove, count);
  const setList = (next: number[]) => update({ remove: next, ranges: formatPageRanges(next) });
  const onType = (text: string) => {
    if (info.status !== "ok") return update({ ranges: text });
    update({ ranges: text, remove: removalFromText(text, count, list) });
  };
  return (
    <section className="pdf-editor remove-editor">
      <div className="pdf-field">
        <div className="pdf-editor-head">
          <label htmlFor={fieldId} className="section-label">Pages to remove</label>
          <span className="pdf-editor-count">{countLine(info)}</span>
        </div>
        <input
          id={fieldId}
          type="text"
          value={ranges}
          placeholder="For example 2, 5-7"
          disabled={disabled || info.status !== "ok"}
          aria-describedby={hintId}
          aria-invalid={(info.status === "ok" && ranges.trim() !== "" && !parsePageGroups(ranges, count).ok) || undefined}
          onChange={(event) => onType(event.target.value)}
        />
        <p id={hintId} className="pdf-field-hint">
          Type pages and ranges separated by commas, or tap the pages below. 8- means page 8 to the end.
        </p>
      </div>
      {info.status === "ok" && (
        <div className="pdf-pick">
          <div className="pdf-editor-head">
            <h4 className="section-label">Tap the pages to remove</h4>
            <span>
              <button type="button" className="card-text-button focus-ring" disabled={disabled} onClick={() => setList(invertPages(list, count))}>
                Invert selection
              </button>
              <button type="button" className="card-text-button focus-ring" disabled={disabled} onClick={() => setList([])}>
                Clear
              </button>
            </span>
          </div>
          <div className="pdf-grid" role="group" aria-label="Pages. Press a page to mark it for removal.">
            {Array.from({ length: count }, (_, i) => i + 1).map((page) => {
              const marked = list.includes(page);
              return (
                <button key={page} type="button" className={`pdf-grid-page focus-ring${marked ? " is-removed" : ""}`}
                  aria-pressed={marked} aria-label={`Remove page ${page}`} disabled={disabled}
                  onClick={() => setList(togglePage(list, page))}>
                  <PageThumbnail doc={info.doc} page={page} cssWidth={92} lazy />
                  {marked && <Trash2 className="pdf-grid-mark" size={18} aria-hidden="true" />}
                  <span className="pdf-grid-label">{marked ? <s>Page {page}</s> : `Page ${page}`}</span>
                </button>
              );
            })}
          </div>
        </div>
      )}
      <p className="pdf-outcome">{outcome}</p>
      <p className="pdf-editor-note">
        Your original file is not changed.{password !== "" && info.status === "ok" ? " The new PDF won't need a password to open." : ""}
      </p>
    </section>
  );
}
