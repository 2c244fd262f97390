// What the PDF conversions share when they open the chosen PDF: the reason it blocks the run, the
// words of its password form, and the reset on a new file.

import { useEffect, useRef, type ReactElement } from "react";
import type { OptionsUpdate, ToolOptions } from "../toolkit/contract";
import { fileKey } from "../toolkit/names";
import type { OpenedPdf } from "./opened-pdf";
import { PdfPasswordForm } from "./pdf-password-form";

export const HINT_TEXT_CLASSES = "pdf-field-hint";
export const TEXT_FIELD_CLASSES = "pdf-text-field";

const WRONG_PASSWORD = "That password didn't open this PDF. Check it and try again.";
const ENTER_PASSWORD = "Enter the PDF's password above to continue.";
const READING = "Reading the PDF…";

export function pdfBlockedMessage(state: OpenedPdf): string | null {
  switch (state.status) {
    case "loading":
      return READING;
    case "password":
      return state.wrong ? WRONG_PASSWORD : ENTER_PASSWORD;
    case "invalid":
      return state.message;
    default:
      return null;
  }
}

/** A new file (by key) resets the options it owns: the extra defaults, no password. */
export function useResetOnFileChange(
  files: readonly File[],
  options: ToolOptions,
  onChange: (update: OptionsUpdate) => void,
  extraDefaults: ToolOptions,
): void {
  const key = files[0] ? fileKey(files[0]) : undefined;
  const extra = useRef(extraDefaults);
  extra.current = extraDefaults;
  useEffect(() => {
    if (key === undefined || options.fileKey === key) return;
    onChange((previous) => (previous.fileKey === key ? previous : { ...previous, ...extra.current, password: "", fileKey: key }));
  }, [key, options.fileKey, onChange]);
}

/** The conversions' password form, in their words; a wrong password is selected for retyping. */
export function ConversionPasswordForm({
  wrong,
  disabled = false,
  onUnlock,
}: {
  wrong: boolean;
  disabled?: boolean;
  onUnlock: (password: string) => void;
}): ReactElement {
  return (
    <PdfPasswordForm
      entry={{ kind: "submit", button: "Unlock", onSubmit: onUnlock, emptyDisabled: true, selectWhenWrong: true }}
      wrong={wrong}
      disabled={disabled}
      label="This PDF is password protected"
      placeholder="Enter the PDF's password"
      hint="The password is used on this device only, to open the file."
      wrongText={WRONG_PASSWORD}
      wrongAlert
      classes={{
        root: "pdf-password",
        label: "pdf-password-label",
        row: "pdf-password-row",
        input: TEXT_FIELD_CLASSES,
        wrong: "pdf-password-wrong",
        hint: HINT_TEXT_CLASSES,
      }}
    />
  );
}
