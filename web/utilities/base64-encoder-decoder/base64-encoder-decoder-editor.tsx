// Options of the Base64 Encoder/Decoder: direction, output form and what a decoding gives.

import { useMemo, type ReactElement } from "react";
import { useBlocked } from "../../toolkit/use-blocked";
import type { ToolEditorProps, ToolOptions } from "../../toolkit/contract";
import { decodeFileTooLarge } from "./base64-encoder-decoder";
import { CheckboxField, FOCUS_RING_CLASSES, SegmentedControl, SettingsFieldset } from "../../toolkit/settings-fields";
import {
  BASE64_DECODE_MAX,
  BASE64_ENCODE_MAX,
  formatMegabytes,
  looksLikeBase64,
  normalizeBase64Options,
  type Base64DecodeAs,
  type Base64Format,
  type Base64Mode,
  type Base64Options,
} from "./base64";

const encodeBlockedText = (name: string): string =>
  `${name} is over ${formatMegabytes(BASE64_ENCODE_MAX)}. Base64 suits images, icons and small documents.`;

/** Why the run cannot start: the chosen file is over the limit of the chosen direction. */
export function base64BlockedReason(file: File | undefined, mode: Base64Mode): string | null {
  if (!file) return null;
  if (mode === "encode") return file.size > BASE64_ENCODE_MAX ? encodeBlockedText(file.name) : null;
  return file.size > BASE64_DECODE_MAX ? decodeFileTooLarge(file.name) : null;
}

export function base64Note(options: Base64Options, hasFile: boolean): string {
  if (options.mode === "encode") {
    const what =
      options.format === "dataurl"
        ? "A data URL (data:type;base64,...) can go straight into HTML, CSS or JSON."
        : "Base64 is about a third larger than the original.";
    const input = hasFile ? `Files up to ${Math.round(BASE64_ENCODE_MAX / 1_048_576)} MB.` : "Text is encoded as UTF-8.";
    return `${what} ${input}`;
  }
  const input = hasFile
    ? "The file should contain Base64 text or a data URL."
    : "Paste plain Base64 or a data URL. Line breaks and URL-safe characters are fine.";
  return `${input} Auto shows readable text, otherwise gives you the file to download.`;
}

export default function Base64Editor({ files, options, onChange, disabled, text }: ToolEditorProps): ReactElement {
  const current = normalizeBase64Options(options);
  const file = files[0];
  useBlocked(base64BlockedReason(file, current.mode), options, onChange);
  const change = (update: Partial<Base64Options>) =>
    onChange((previous: ToolOptions) => ({ ...previous, ...normalizeBase64Options(previous), ...update }));
  const encoding = current.mode === "encode";
  // Pasted Base64 can run to 30 MB: looked at once per text, not on every render.
  const looksEncoded = useMemo(() => looksLikeBase64(text), [text]);
  const showHint = !file && encoding && looksEncoded;

  return (
    <SettingsFieldset label="Base64 settings">
      <SegmentedControl<Base64Mode>
        label="Direction"
        value={current.mode}
        options={[
          { value: "encode", label: file ? "Encode file" : "Encode" },
          { value: "decode", label: "Decode" },
        ]}
        onChange={(mode) => change({ mode })}
        disabled={disabled}
      />
      {showHint && (
        <p className="utilities-note base64-hint">
          This looks like Base64 already.{" "}
          <button
            type="button"
            className={`utilities-link-button ${FOCUS_RING_CLASSES}`}
            disabled={disabled}
            onClick={() => change({ mode: "decode" })}
          >
            Decode it instead
          </button>
        </p>
      )}
      {encoding ? (
        <>
          <SegmentedControl<Base64Format>
            label="Output"
            value={current.format}
            options={[
              { value: "plain", label: "Base64" },
              { value: "dataurl", label: "Data URL" },
            ]}
            onChange={(format) => change({ format })}
            disabled={disabled}
          />
          <CheckboxField
            label="URL-safe (- and _, no padding)"
            checked={current.urlSafe}
            onChange={(urlSafe) => change({ urlSafe })}
            disabled={disabled}
          />
          {current.format === "plain" && (
            <CheckboxField
              label="Line breaks every 76 characters"
              checked={current.wrap}
              onChange={(wrap) => change({ wrap })}
              disabled={disabled}
            />
          )}
        </>
      ) : (
        <SegmentedControl<Base64DecodeAs>
          label="Result"
          value={current.decodeAs}
          options={[
            { value: "auto", label: "Auto" },
            { value: "text", label: "Text" },
            { value: "file", label: "File" },
          ]}
          onChange={(decodeAs) => change({ decodeAs })}
          disabled={disabled}
        />
      )}
      <p className="utilities-note">{base64Note(current, file !== undefined)}</p>
    </SettingsFieldset>
  );
}
