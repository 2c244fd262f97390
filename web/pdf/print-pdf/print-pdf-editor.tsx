// Print PDF's options: all pages or a typed range, with the password of a locked file.

import { useEffect, useId, useRef, useState, type ReactElement } from "react";
import { fileKey } from "../../toolkit/names";
import { useBlocked } from "../../toolkit/use-blocked";
import type { ToolEditorProps } from "../../toolkit/contract";
import { FIELD_CLASSES, SegmentedControl, SettingsFieldset } from "../../toolkit/settings-fields";
import { closePdf } from "../../documents/pdfjs";
import { openPdfFile } from "../../documents/opened-pdf";
import { PdfPasswordForm } from "../../documents/pdf-password-form";
import { useAnnounced } from "../pdf-editor-shared";
import {
  normalizePrintOptions,
  printBlockingReason,
  printStatusLine,
  PRINT_DEFAULTS,
  pagesToPrint,
  type PrintFileState,
  type PrintOptions,
} from "../pdf-printing";

const PASSWORD_SETTLE_MS = 400;

/** Opens the file just to count its pages; a newer file or password cancels a pending try. */
function usePageCount(file: File | undefined, password: string): PrintFileState {
  const [state, setState] = useState<PrintFileState>({ status: file ? "loading" : "none" });
  useEffect(() => {
    if (!file) {
      setState({ status: "none" });
      return;
    }
    setState({ status: "loading" });
    const controller = new AbortController();
    const given = password !== "";
    const count = async () => {
      const { doc, count: n } = await openPdfFile(file, { password: given ? password : undefined, signal: controller.signal, name: file.name });
      closePdf(doc);
      if (!controller.signal.aborted) setState({ status: "ok", count: n });
    };
    const timer = setTimeout(() => {
      count().catch((failure: { code?: string }) => {
        if (controller.signal.aborted) return;
        setState(failure?.code === "password" ? { status: "password", wrong: given } : { status: "error" });
      });
    }, given ? PASSWORD_SETTLE_MS : 0);
    return () => {
      clearTimeout(timer);
      controller.abort();
    };
  }, [file, password]);
  return state;
}

export default function PrintPdfEditor({ files, options, onChange, disabled, announce }: ToolEditorProps): ReactElement {
  const file = files[0];
  const values = normalizePrintOptions(options);
  const latest = useRef(values);
  latest.current = values;
  const update = (change: Partial<PrintOptions>) => {
    const next = { ...latest.current, ...change };
    latest.current = next;
    onChange((previous) => ({ ...previous, ...next }));
  };

  // A new file starts from the defaults when anything was set for the last one.
  const key = file ? fileKey(file) : "";
  const seen = useRef(key);
  useEffect(() => {
    if (seen.current === key) return;
    seen.current = key;
    const v = latest.current;
    if (v.range !== "" || v.password !== "" || v.pages !== "all") update({ ...PRINT_DEFAULTS });
  });

  const state = usePageCount(file, values.password);
  useBlocked(printBlockingReason(state, values), options, onChange);
  const status = printStatusLine(state, values);
  useAnnounced(status, announce);
  const rangeId = useId();
  const rangeHint = useId();

  if (!file) return <></>;
  // Kept while a typed password is being tried, so the field keeps its focus.
  const showPassword = state.status === "password" || values.password !== "";
  const wrong = state.status === "password" && state.wrong;
  const count = state.status === "ok" ? state.count : 0;
  const parsed = pagesToPrint(state, values);
  const rangeError = values.range.trim() !== "" && parsed && "error" in parsed ? parsed.error : undefined;
  return (
    <section className="print-editor">
      <SettingsFieldset label="Print settings">
        <p className="print-status" aria-live="polite">
          {status}
        </p>
        {showPassword && (
          <PdfPasswordForm
            entry={{ kind: "live", value: values.password, onChange: (password) => update({ password }) }}
            wrong={wrong}
            disabled={disabled}
            label="PDF password"
            lock={false}
            hint="Used only in your browser to open the file."
            hintDescribes
            classes={{ root: "print-field", label: "section-label", input: FIELD_CLASSES, hint: "print-hint" }}
          />
        )}
        <SegmentedControl
          label="Pages"
          value={values.pages}
          options={[
            { value: "all", label: "All pages" },
            { value: "custom", label: "Choose pages" },
          ]}
          disabled={disabled}
          onChange={(pages) => update({ pages })}
        />
        {values.pages === "custom" && (
          <div className="print-field">
            <label htmlFor={rangeId} className="section-label">
              Pages to print
            </label>
            <input
              id={rangeId}
              type="text"
              className={FIELD_CLASSES}
              value={values.range}
              placeholder={count > 2 ? `e.g. 1-3, ${count}` : "e.g. 1"}
              disabled={disabled}
              aria-invalid={rangeError !== undefined || undefined}
              aria-describedby={rangeHint}
              onChange={(event) => update({ range: event.target.value })}
            />
            <p id={rangeHint} className={rangeError ? "print-hint print-error" : "print-hint"} role={rangeError ? "alert" : undefined}>
              {rangeError ?? "Separate pages with commas, ranges with a hyphen: 1-3, 5, 8-10."}
            </p>
          </div>
        )}
        <p className="print-note">
          Your device's print dialog opens next, with the printers it already knows. You can also change pages, copies and paper there.
        </p>
      </SettingsFieldset>
    </section>
  );
}
