// PDF to TXT (OCR)'s editor: the PDF is opened here, a locked one asks for its password, and one
// checkbox sends every page to recognition.

import { useRef, type ReactElement } from "react";
import { fileKey } from "../../toolkit/names";
import { useBlocked } from "../../toolkit/use-blocked";
import type { ToolEditorProps } from "../../toolkit/contract";
import { ConversionPasswordForm, HINT_TEXT_CLASSES, pdfBlockedMessage, useResetOnFileChange } from "../../documents/conversion-password";
import { useOpenedPdf } from "../../documents/opened-pdf";
import { CheckboxField } from "../../toolkit/settings-fields";

export function pageCountLine(n: number): string {
  return `${n} ${n === 1 ? "page" : "pages"}. Text pages are read directly, scanned pages with OCR (no language to choose).`;
}

export default function PdfToTxtOcrEditor({ files, options, onChange, disabled }: ToolEditorProps): ReactElement {
  const file = files[0];
  useResetOnFileChange(files, options, onChange, {});
  const current = file !== undefined && options.fileKey === fileKey(file);
  const password = current && typeof options.password === "string" ? options.password : "";
  const state = useOpenedPdf(file, password);
  useBlocked(file ? pdfBlockedMessage(state) : null, options, onChange);
  const wasLocked = useRef(false);
  if (state.status !== "loading") wasLocked.current = state.status === "password";

  if (!file) return <></>;
  if (state.status === "password" || (state.status === "loading" && wasLocked.current)) {
    return (
      <section className="pdf-editor">
        <ConversionPasswordForm
          wrong={state.status === "password" && state.wrong}
          disabled={disabled || state.status === "loading"}
          onUnlock={(value) => onChange((previous) => ({ ...previous, password: value }))}
        />
      </section>
    );
  }
  if (state.status === "invalid") {
    return (
      <section className="pdf-editor">
        <p role="alert" className="card-warning">
          {state.message}
        </p>
      </section>
    );
  }
  if (state.status !== "ok") {
    return (
      <section className="pdf-editor">
        <p className={HINT_TEXT_CLASSES}>Reading the PDF on your device…</p>
      </section>
    );
  }
  return (
    <section className="pdf-editor">
      <p className={HINT_TEXT_CLASSES}>{pageCountLine(state.count)}</p>
      <CheckboxField
        label="Use OCR on every page"
        hint="For PDFs whose text copies out garbled. Sends the PDF to our server. Slower."
        checked={options.ocr === "all"}
        disabled={disabled}
        onChange={(all) => onChange((previous) => ({ ...previous, ocr: all ? "all" : "auto" }))}
      />
      <p className={HINT_TEXT_CLASSES}>
        Pages with text are read in your browser. If the PDF has scanned pages, it is sent over an encrypted connection, those pages are read on servers, and
        the file is deleted when the conversion finishes.
      </p>
    </section>
  );
}
