// Image to PDF's options: the page order, page size, orientation, margins and the optional
// password.

import { useEffect, useId, useRef, useState, type ReactElement } from "react";
import { fileKey } from "../../toolkit/names";
import type { ToolEditorProps, ToolOptions } from "../../toolkit/contract";
import { useLatest } from "../../toolkit/use-latest";
import {
  imageToPdfOptions,
  moveInOrder,
  normalizeOrder,
  orderAfterFilesChange,
  type MarginChoice,
  type OrientationChoice,
  type PageSizeChoice,
} from "../conversion-options";
import { useMergedOptions } from "../pdf-editor-shared";
import { HINT_TEXT_CLASSES, TEXT_FIELD_CLASSES } from "../../documents/conversion-password";
import { FIELD_LABEL_CLASSES, FOCUS_RING_CLASSES, SegmentedControl } from "../pdf-to-image-editor";
import { PageOrderList } from "./image-to-pdf-order";
import { useImageThumbnails } from "./image-to-pdf-thumbnails";

const PAGE_SIZES = [
  { value: "a4", label: "A4" },
  { value: "letter", label: "Letter" },
  { value: "fit", label: "Fit to image" },
] as const;
const ORIENTATIONS = [
  { value: "auto", label: "Auto" },
  { value: "portrait", label: "Portrait" },
  { value: "landscape", label: "Landscape" },
] as const;
const MARGINS = [
  { value: "none", label: "None" },
  { value: "small", label: "Small" },
  { value: "large", label: "Large" },
] as const;

/** A changed list keeps the order of the files still chosen and adds the new ones at the end. */
function useOrderFollowsFiles(keys: readonly string[], onChange: ToolEditorProps["onChange"]): void {
  const previousKeys = useRef(keys);
  const keyList = keys.join("\n");
  const current = useLatest({ keys, onChange });
  useEffect(() => {
    const { keys, onChange } = current.current;
    const before = previousKeys.current;
    if (before.join("\n") === keyList) return;
    previousKeys.current = keys;
    onChange((previous: ToolOptions) => ({ ...previous, order: orderAfterFilesChange(normalizeOrder(previous.order, before.length), before, keys) }));
  }, [keyList, current]);
}

function PasswordPanel({ password, disabled, onChange }: { password: string; disabled: boolean; onChange: (password: string) => void }): ReactElement {
  const passwordId = useId();
  const [open, setOpen] = useState(password !== "");
  return (
    <details className="image-to-pdf-protect" open={open} onToggle={(event) => setOpen(event.currentTarget.open)}>
      <summary className={FOCUS_RING_CLASSES}>Protect with a password (optional)</summary>
      <div className="pdf-field">
        <label htmlFor={passwordId} className={FIELD_LABEL_CLASSES}>
          Password
        </label>
        <input
          id={passwordId}
          type="password"
          className={TEXT_FIELD_CLASSES}
          autoComplete="new-password"
          value={password}
          disabled={disabled}
          onChange={(event) => onChange(event.target.value)}
        />
        <p className={HINT_TEXT_CLASSES}>Anyone opening the PDF will need this password (AES-256). Keep it safe: it can't be recovered.</p>
      </div>
    </details>
  );
}

export default function ImageToPdfEditor({ files, options, onChange, disabled, announce }: ToolEditorProps): ReactElement {
  const update = useMergedOptions(options, onChange);
  const resolved = imageToPdfOptions(options);
  const keys = files.map(fileKey);
  const order = normalizeOrder(options.order, files.length);
  useOrderFollowsFiles(keys, onChange);
  const thumbnails = useImageThumbnails(files);

  const onMove = (from: number, to: number) => {
    update({ order: moveInOrder(order, from, to) });
    announce?.(`${files[order[from]!]!.name} moved to page ${to + 1} of ${order.length}.`);
  };

  return (
    <section className="pdf-editor image-to-pdf-editor">
      {order.length > 1 && (
        <PageOrderList files={files} keys={keys} order={order} thumbnails={thumbnails} disabled={disabled} onMove={onMove} />
      )}
      <SegmentedControl<PageSizeChoice> label="Page size" value={resolved.pageSize} options={PAGE_SIZES} disabled={disabled} onChange={(pageSize) => update({ pageSize })} />
      {resolved.pageSize !== "fit" && (
        <SegmentedControl<OrientationChoice>
          label="Orientation"
          value={resolved.orientation}
          options={ORIENTATIONS}
          disabled={disabled}
          onChange={(orientation) => update({ orientation })}
        />
      )}
      <SegmentedControl<MarginChoice> label="Margins" value={resolved.margin} options={MARGINS} disabled={disabled} onChange={(margin) => update({ margin })} />
      <PasswordPanel password={resolved.password} disabled={disabled} onChange={(password) => update({ password })} />
    </section>
  );
}
