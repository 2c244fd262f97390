// Sign PDF's editor: draw or type the signature, place, size and turn it on a zoomable view of the
// page, and optionally add a date line under it.

import { useEffect, useId, useState, type ReactElement } from "react";
import { useBlocked } from "../../toolkit/use-blocked";
import type { ToolEditorProps } from "../../toolkit/contract";
import { CheckboxField, FIELD_CLASSES } from "../../toolkit/settings-fields";
import {
  type PdfInfo,
  pdfOpenProblem,
  useMergedOptions,
  useResetOnNewFile,
  useShownPagesOption,
} from "../pdf-editor-shared";
import { useOpenedPdf } from "../../documents/opened-pdf";
import {
  boxMoved,
  clampBox,
  DATE_COLOR,
  defaultDate,
  fittedBox,
  isPlacementBox,
  isSignatureImage,
  MAX_TYPED_LENGTH,
  normalizeAngle,
  sansFontStack,
  type DateLine,
} from "../pdf-tools-sign";
import { MovableBox } from "./sign-pdf-box";
import { ZoomablePage } from "./sign-pdf-page";
import { SignaturePanel } from "./sign-pdf-pads";
import type { PageSize } from "../../documents/opened-pdf";

const MEASURED_PAGES = 2000;
const measurePages = () => MEASURED_PAGES;
const HELP =
  "Drag the signature to move it, its corner to resize it and the round handle to rotate it. Zoom in for small spaces. With a keyboard, focus it: arrow keys move it 1 point (Shift for 10), plus and minus resize, square brackets rotate.";
const NOTE =
  "This adds a picture of your signature to the page, like signing a printout. It is not a certificate-based digital signature.";

export function signBlockingReason(status: PdfInfo["status"], hasSignature: boolean): string | null {
  if (status === "password") return "Enter the PDF's password first.";
  if (status === "invalid") return "We couldn't read this PDF. Pick a different file.";
  if (status === "loading") return "Reading the PDF…";
  if (!hasSignature) return "Draw or type your signature first.";
  return null;
}

function isDateLine(value: unknown): value is DateLine {
  const date = value as DateLine | null | undefined;
  return typeof date === "object" && date !== null && typeof date.on === "boolean" && typeof date.text === "string" && isPlacementBox(date.box);
}

export default function SignPdfEditor({ files, options, onChange, disabled }: ToolEditorProps): ReactElement {
  const file = files[0];
  const update = useMergedOptions(options, onChange);
  const password = typeof options.password === "string" ? options.password : "";
  useResetOnNewFile(file, () => update({ password: "", page: 1 }));
  const info = useOpenedPdf(file, password, { measure: measurePages, listPages: true });
  useShownPagesOption(info, options, update);
  const count = info.status === "ok" ? info.count : 0;
  const page = Math.min(Math.max(Math.round(typeof options.page === "number" ? options.page : 1), 1), Math.max(count, 1));
  const size: PageSize | undefined = info.status === "ok" ? (info.sizes[page - 1] ?? info.sizes[0]) : undefined;
  const signature = isSignatureImage(options.signature) ? options.signature : null;
  const box = isPlacementBox(options.box) ? options.box : null;
  const angle = normalizeAngle(options.angle);
  const date = isDateLine(options.date) ? options.date : null;

  useEffect(() => {
    if (!date) update({ date: defaultDate() });
  }, [date, update]);

  // The box keeps its width and follows the signature's proportions on the shown page.
  useEffect(() => {
    if (!signature || !size) return;
    const next = fittedBox(box, signature.aspect, size, angle);
    if (boxMoved(box, next)) update({ box: next });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [signature?.png, signature?.aspect, size?.w, size?.h]);

  useBlocked(signBlockingReason(info.status, signature !== null), options, onChange);

  if (!file) return <></>;
  const panel = <SignaturePanel options={options} update={update} disabled={disabled} />;
  const problem = pdfOpenProblem(file, info, (password) => update({ password }), {
    disabled,
    className: "pdf-editor sign-editor",
    before: panel,
  });
  if (problem) return problem;
  const aspect = size ? size.w / size.h : 1;
  const setAngle = (value: number) => {
    const turned = normalizeAngle(value);
    update(box ? { angle: turned, box: clampBox(box, turned, aspect) } : { angle: turned });
  };
  const setDateOn = (on: boolean) => {
    if (!date) return;
    let dateBox = date.box;
    if (on && box) dateBox = clampBox({ ...date.box, x: box.x, y: box.y + box.h + 0.01 }, 0, aspect);
    update({ date: { ...date, on, box: dateBox } });
  };
  const showDate = date !== null && date.on && date.text.trim() !== "";
  return (
    <section className="pdf-editor sign-editor">
      {panel}
      <div className="pdf-editor-head sign-place-head">
        <h3 className="section-label">Place it on the page</h3>
        {count > 1 && (
          <PageChooser page={page} count={count} disabled={disabled} onPage={(n) => update({ page: n })} />
        )}
      </div>
      {info.status === "ok" && size ? (
        <ZoomablePage doc={info.doc} page={page} size={size} label={`Page ${page} of ${file.name}`}>
          {(view) => (
            <>
              {signature && box && (
                <MovableBox label="Signature" box={box} angle={angle} aspect={signature.aspect} view={view} size={size}
                  disabled={disabled} onChange={(b) => update({ box: b })} onTurn={setAngle}>
                  <img src={signature.png} alt="" draggable={false} />
                </MovableBox>
              )}
              {showDate && (
                <MovableBox label="Date" box={date.box} angle={0} followsContent view={view} size={size} disabled={disabled}
                  onChange={(b) => update({ date: { ...date, box: b } })}>
                  <span className="sign-date-text" style={{
                    fontFamily: sansFontStack(), fontWeight: 600, color: DATE_COLOR,
                    fontSize: Math.max(4, date.box.h * view.height * 0.7), lineHeight: `${date.box.h * view.height}px`,
                  }}>
                    {date.text}
                  </span>
                </MovableBox>
              )}
            </>
          )}
        </ZoomablePage>
      ) : (
        <p className="pdf-editor-note">Reading the PDF…</p>
      )}
      <p className="pdf-field-hint sign-help">
        {signature ? HELP : "Your signature appears on the page once you draw or type it."}
      </p>
      {signature && box && <RotationControl angle={angle} disabled={disabled} onChange={setAngle} />}
      {date && (
        <div className="sign-date">
          <CheckboxField label="Add the date" checked={date.on} disabled={disabled} onChange={setDateOn} />
          {date.on && (
            <input type="text" className={FIELD_CLASSES} aria-label="Date text" maxLength={MAX_TYPED_LENGTH} value={date.text}
              disabled={disabled} onChange={(event) => update({ date: { ...date, text: event.target.value.slice(0, MAX_TYPED_LENGTH) } })} />
          )}
        </div>
      )}
      <p className="pdf-editor-note">
        {NOTE}
        {password !== "" ? " The signed copy won't need a password to open." : ""}
      </p>
      <span hidden data-sign-page={page} />
    </section>
  );
}

function PageChooser({ page, count, disabled, onPage }: { page: number; count: number; disabled: boolean; onPage: (n: number) => void }): ReactElement {
  const id = useId();
  return (
    <div className="sign-pages">
      <button type="button" className="card-text-button focus-ring" disabled={disabled || page <= 1} onClick={() => onPage(page - 1)}>
        Previous page
      </button>
      <label htmlFor={id} className="sr-only">Page to sign</label>
      <select id={id} className={FIELD_CLASSES} value={page} disabled={disabled} onChange={(event) => onPage(Number(event.target.value))}>
        {Array.from({ length: count }, (_, i) => (
          <option key={i + 1} value={i + 1}>{`Page ${i + 1}`}</option>
        ))}
      </select>
      <span className="pdf-editor-count">{`of ${count}`}</span>
      <button type="button" className="card-text-button focus-ring" disabled={disabled || page >= count} onClick={() => onPage(page + 1)}>
        Next page
      </button>
    </div>
  );
}

// ---- rotation -----------------------------------------------------------------------------------

const TURNS = [
  { step: -90, text: "-90°", name: "Turn 90 degrees left" },
  { step: -15, text: "-15°", name: "Turn 15 degrees left" },
  { step: 15, text: "+15°", name: "Turn 15 degrees right" },
  { step: 90, text: "+90°", name: "Turn 90 degrees right" },
];

function RotationControl({ angle, disabled, onChange }: { angle: number; disabled: boolean; onChange: (angle: number) => void }): ReactElement {
  const fieldId = useId();
  const [typed, setTyped] = useState(String(Math.round(angle)));
  useEffect(() => setTyped(String(Math.round(angle))), [angle]);
  return (
    <div role="group" aria-label="Rotate the signature" className="sign-rotation">
      <label htmlFor={fieldId} className="sr-only">Rotation in degrees</label>
      <input id={fieldId} type="number" className={FIELD_CLASSES} min={-180} max={180} step={1} value={typed} disabled={disabled}
        onChange={(event) => {
          setTyped(event.target.value);
          const value = Number(event.target.value);
          if (event.target.value.trim() !== "" && Number.isFinite(value)) onChange(Math.round(Math.max(-180, Math.min(180, value))));
        }} />
      <span className="pdf-editor-count">degrees</span>
      <input type="range" aria-label="Rotation" min={-180} max={180} step={1} value={Math.round(angle)} disabled={disabled}
        onChange={(event) => onChange(Number(event.target.value))} />
      {TURNS.map((turn) => (
        <button key={turn.step} type="button" className="card-text-button focus-ring" aria-label={turn.name} disabled={disabled}
          onClick={() => onChange(normalizeAngle(Math.round(angle) + turn.step))}>
          {turn.text}
        </button>
      ))}
      <button type="button" className="card-text-button focus-ring" disabled={disabled || angle === 0} onClick={() => onChange(0)}>
        Reset
      </button>
    </div>
  );
}
