// Scan QR code's editor: what each chosen photo's codes hold, and the live camera.

import { useCallback, useEffect, useRef, useState, type ReactElement } from "react";
import { useBlocked } from "../../toolkit/use-blocked";
import type { ToolEditorProps } from "../../toolkit/contract";
import { EngineError } from "../../toolkit/errors";
import { CameraCapture } from "../../toolkit/camera";
import { CopyButton, SettingsPanel, StatusLine, smallButton } from "../../toolkit/editor-controls";
import { detectQrCodes, parseQrPayload, readQrCodes, type QrPayload } from "../scan-qr";

export type PhotoState = { status: "reading" } | { status: "done"; payloads: QrPayload[] } | { status: "failed"; message: string };

const WIFI_NOTE = "A web page can't join a Wi-Fi network for you. Copy the password, then pick the network in your device's Wi-Fi settings.";
const NOT_COPIED: ReadonlySet<string> = new Set(["Security", "Hidden network"]);

export function maskedSecret(value: string): string {
  return "•".repeat(Math.min(12, Math.max(6, value.length)));
}

/** The line under a link: where it goes, and whether the way there is encrypted. */
export function linkNotice(url: string): string | null {
  let host: string;
  try {
    host = new URL(url).host;
  } catch {
    return null;
  }
  const plain = url.toLowerCase().startsWith("http:");
  return `Opens ${host}${plain ? ". This link is not encrypted (http)." : "."} Check the address before you open it.`;
}

export function QrResultCard({ payload }: { payload: QrPayload }): ReactElement {
  const [shown, setShown] = useState(false);
  const hasSecret = payload.fields.some((f) => f.secret);
  if (payload.kind === "url" && payload.url) {
    const notice = linkNotice(payload.url);
    return (
      <div role="group" aria-label={payload.title} className="qr-card">
        <h3 className="qr-card-title">{payload.title}</h3>
        <p className="qr-card-value">{payload.url}</p>
        {notice && <p className="qr-card-note">{notice}</p>}
        <div className="qr-card-actions">
          <a className={smallButton} href={payload.url} target="_blank" rel="noopener noreferrer nofollow">
            Open link
          </a>
          <CopyButton text={payload.url} what="link" label="Copy link" />
        </div>
      </div>
    );
  }
  return (
    <div role="group" aria-label={payload.title} className="qr-card">
      <div className="qr-card-head">
        <h3 className="qr-card-title">{payload.title}</h3>
        {hasSecret && (
          <button type="button" className={smallButton} aria-pressed={shown} onClick={() => setShown((s) => !s)}>
            {shown ? "Hide" : "Show"}
          </button>
        )}
      </div>
      <dl className="qr-card-fields">
        {payload.fields.map((field, i) => (
          <div key={i} className="qr-card-row">
            <dt>{field.label}</dt>
            <dd>
              <span className="qr-card-value">{field.secret && !shown ? maskedSecret(field.value) : field.value}</span>
              {field.value !== "" && !NOT_COPIED.has(field.label) && <CopyButton text={field.value} what={field.label.toLowerCase()} />}
            </dd>
          </div>
        ))}
      </dl>
      {payload.kind === "wifi" && <p className="qr-card-note">{WIFI_NOTE}</p>}
    </div>
  );
}

function failureMessage(failure: unknown, name: string): string {
  return failure instanceof EngineError ? failure.userMessage : `We couldn't read ${name}.`;
}

/** Why the run cannot start, from the photos' states. */
export function qrBlockReason(files: readonly File[], states: ReadonlyMap<File, PhotoState>): string | null {
  const failed = files.map((f) => states.get(f)).find((s) => s?.status === "failed");
  if (failed?.status === "failed" && files.length > 1) return `${failed.message} Remove it from the list to continue.`;
  if (files.length === 0) return null;
  const finished = files.every((f) => {
    const s = states.get(f)?.status;
    return s === "done" || s === "failed";
  });
  const noneFound = files.every((f) => {
    const s = states.get(f);
    return s?.status !== "done" || s.payloads.length === 0;
  });
  // The results come in above the run button: it waits for them, so it does not move once enabled.
  if (!finished) return "Reading the code…";
  if (!noneFound) return null;
  return files.length === 1
    ? "No QR code was found in this image. Try another photo or the live camera."
    : "No QR code was found in these images. Try other photos or the live camera.";
}

export default function QrCodeEditor({ files, options, onChange, disabled, onAddFiles }: ToolEditorProps): ReactElement {
  const [states, setStates] = useState<ReadonlyMap<File, PhotoState>>(() => new Map());
  const settled = useRef(new Map<File, PhotoState>());

  useEffect(() => {
    let current = true;
    void (async () => {
      for (const file of files) {
        if (settled.current.has(file)) continue;
        setStates((previous) => new Map(previous).set(file, { status: "reading" }));
        let state: PhotoState;
        try {
          state = { status: "done", payloads: (await readQrCodes(file)).map(parseQrPayload) };
        } catch (failure) {
          state = { status: "failed", message: failureMessage(failure, file.name) };
        }
        // A read that outlived its file list is dropped; the next list reads the photo again.
        if (!current) return;
        settled.current.set(file, state);
        setStates((previous) => new Map(previous).set(file, state));
      }
    })();
    return () => {
      current = false;
    };
  }, [files]);

  useBlocked(qrBlockReason(files, states), options, onChange);

  const checks = useRef(0);
  const detect = useCallback(async (frame: HTMLCanvasElement) => {
    checks.current += 1;
    const found = await detectQrCodes(frame, { fallback: checks.current % 4 === 0 });
    return found.length > 0;
  }, []);

  const several = files.length > 1;
  return (
    <div className="qr-editor">
      {files.map((file, i) => {
        const state = states.get(file);
        return (
          <SettingsPanel key={`${file.name}-${i}`} label={`Result for ${file.name}`}>
            {several && <p className="qr-file-name">{file.name}</p>}
            {(!state || state.status === "reading") && <StatusLine>Reading the code…</StatusLine>}
            {state?.status === "failed" && <StatusLine tone="warning">{state.message}</StatusLine>}
            {state?.status === "done" && state.payloads.length === 0 && (
              <StatusLine tone="warning">No QR code found in this image. Use a sharp photo with the whole code in view, or the live camera.</StatusLine>
            )}
            {state?.status === "done" && state.payloads.map((p, j) => <QrResultCard key={j} payload={p} />)}
          </SettingsPanel>
        );
      })}
      <CameraCapture
        mode="scan"
        startLabel={files.length > 0 ? "Scan another code with the camera" : "Scan with live camera"}
        filePrefix="qr-code"
        hint="Point the camera at the code. It is read as soon as it is in frame."
        detect={detect}
        onFile={(file) => onAddFiles([file])}
        disabled={disabled}
      />
    </div>
  );
}
