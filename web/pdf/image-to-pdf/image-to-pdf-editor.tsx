// Image to PDF's options: the page order (handle keys, arrow buttons, dragging), page size,
// orientation, margins and the optional password.

import { ArrowDown, ArrowUp, GripVertical } from "lucide-react";
import { useEffect, useId, useRef, useState, type KeyboardEvent, type PointerEvent, type ReactElement } from "react";
import { previewPicture } from "../../imaging/imaging-client";
import { fileKey } from "../../toolkit/names";
import type { ToolEditorProps } from "../../toolkit/contract";
import { useLatest } from "../../toolkit/use-latest";
import { usePointerDrag } from "../../toolkit/use-pointer-drag";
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

const THUMB_SIDE = 52;

/** The letters after the name's last dot, upper-cased, at most four. */
export function extensionLabel(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot >= 0 ? name.slice(dot + 1, dot + 5).toUpperCase() : "";
}

/** The position a dragged item takes: how many other items have their middle above the pointer. */
export function dragPosition(middles: readonly number[], dragged: number, pointerY: number): number {
  return middles.filter((middle, i) => i !== dragged && middle < pointerY).length;
}

function useImageThumbnails(files: readonly File[]): ReadonlyMap<string, string> {
  const [urls, setUrls] = useState<ReadonlyMap<string, string>>(new Map());
  const made = useRef(new Map<string, string>());
  const tried = useRef(new Set<string>());
  const live = useRef(true);
  const running = useRef(false);
  const latest = useRef(files);
  latest.current = files;
  const keys = files.map(fileKey);
  const keyList = keys.join("\n");

  useEffect(
    () => () => {
      live.current = false;
      for (const url of made.current.values()) URL.revokeObjectURL(url);
      made.current.clear();
    },
    [],
  );

  useEffect(() => {
    const chosen = new Set(latest.current.map(fileKey));
    let dropped = false;
    for (const [key, url] of made.current) {
      if (chosen.has(key)) continue;
      URL.revokeObjectURL(url);
      made.current.delete(key);
      tried.current.delete(key);
      dropped = true;
    }
    if (dropped) setUrls(new Map(made.current));
    if (running.current) return;
    running.current = true;
    void (async () => {
      for (;;) {
        const next = latest.current.find((file) => !tried.current.has(fileKey(file)));
        if (!next || !live.current) break;
        const key = fileKey(next);
        tried.current.add(key);
        try {
          // Decoded and drawn in the imaging worker: a big photo would hold up the page.
          const ratio = Math.min(2, globalThis.devicePixelRatio || 1);
          const { blob } = await previewPicture(next, next.name, {
            maxSide: THUMB_SIDE * ratio,
            copyAbovePixels: 0,
            copyMime: "image/jpeg",
            copyQuality: 0.8,
          });
          if (!blob) continue;
          if (!live.current) break;
          if (!latest.current.some((file) => fileKey(file) === key)) continue;
          const url = URL.createObjectURL(blob);
          made.current.set(key, url);
          setUrls(new Map(made.current));
        } catch {
          // Shown by its extension; not tried again.
        }
      }
      running.current = false;
    })();
  }, [keyList]);
  return urls;
}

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

export default function ImageToPdfEditor({ files, options, onChange, disabled, announce }: ToolEditorProps): ReactElement {
  const update = useMergedOptions(options, onChange);
  const resolved = imageToPdfOptions(options);
  const keys = files.map(fileKey);
  const order = normalizeOrder(options.order, files.length);

  // A changed list keeps the order of the files still chosen and adds the new ones at the end.
  const previousKeys = useRef(keys);
  const keyList = keys.join("\n");
  const current = useLatest({ keys, onChange });
  useEffect(() => {
    const { keys, onChange } = current.current;
    const before = previousKeys.current;
    if (before.join("\n") === keyList) return;
    previousKeys.current = keys;
    onChange((previous) => ({ ...previous, order: orderAfterFilesChange(normalizeOrder(previous.order, before.length), before, keys) }));
  }, [keyList, current]);

  const thumbnails = useImageThumbnails(files);
  const handles = useRef(new Map<number, HTMLButtonElement>());
  const rows = useRef(new Map<number, HTMLLIElement>());
  const [focusFile, setFocusFile] = useState<number | null>(null);
  useEffect(() => {
    if (focusFile === null) return;
    handles.current.get(focusFile)?.focus();
    setFocusFile(null);
  }, [focusFile]);

  const n = order.length;
  const moveTo = (from: number, to: number, focus = true) => {
    if (to < 0 || to >= n || to === from) return;
    const file = order[from]!;
    update({ order: moveInOrder(order, from, to) });
    announce?.(`${files[file]!.name} moved to page ${to + 1} of ${n}.`);
    if (focus) setFocusFile(file);
  };
  const onHandleKey = (position: number) => (event: KeyboardEvent<HTMLButtonElement>) => {
    const target =
      event.key === "ArrowUp" ? position - 1 : event.key === "ArrowDown" ? position + 1 : event.key === "Home" ? 0 : event.key === "End" ? n - 1 : undefined;
    if (target === undefined) return;
    event.preventDefault();
    moveTo(position, target);
  };

  const drag = usePointerDrag<{ file: number }>({
    onMove: ({ state: current }, event) => {
      const middles = order.map((file) => {
        const box = rows.current.get(file)?.getBoundingClientRect();
        return box ? box.top + box.height / 2 : 0;
      });
      const from = order.indexOf(current.file);
      const to = dragPosition(middles, from, event.clientY);
      if (to !== from) moveTo(from, to, false);
    },
  });
  const onHandleDown = (file: number) => (event: PointerEvent<HTMLButtonElement>) => {
    if (disabled) return;
    drag.begin(event, { file });
  };

  const passwordId = useId();
  const [open, setOpen] = useState(resolved.password !== "");

  return (
    <section className="pdf-editor image-to-pdf-editor">
      {n > 1 && (
        <div className="image-to-pdf-order">
          <span className={FIELD_LABEL_CLASSES}>Page order</span>
          <p className={HINT_TEXT_CLASSES}>Drag the handle, or select it and use the arrow keys, to set the order.</p>
          <ol className="image-to-pdf-list" aria-label="Page order">
            {order.map((fileIndex, position) => {
              const file = files[fileIndex]!;
              const url = thumbnails.get(keys[fileIndex]!);
              return (
                <li
                  key={fileIndex}
                  className="image-to-pdf-item"
                  ref={(element) => {
                    if (element) rows.current.set(fileIndex, element);
                    else rows.current.delete(fileIndex);
                  }}
                >
                  <button
                    type="button"
                    className={`image-to-pdf-handle ${FOCUS_RING_CLASSES}`}
                    aria-label={`Page ${position + 1}: ${file.name}. Use the up and down arrow keys to move it.`}
                    disabled={disabled}
                    ref={(element) => {
                      if (element) handles.current.set(fileIndex, element);
                      else handles.current.delete(fileIndex);
                    }}
                    onKeyDown={onHandleKey(position)}
                    onPointerDown={onHandleDown(fileIndex)}
                    {...drag.handlers}
                  >
                    <GripVertical size={16} aria-hidden="true" />
                  </button>
                  <span className="image-to-pdf-page">{position + 1}</span>
                  <span className="image-to-pdf-thumb" aria-hidden="true">
                    {url ? <img src={url} alt="" /> : extensionLabel(file.name)}
                  </span>
                  <span className="image-to-pdf-name">{file.name}</span>
                  {([-1, 1] as const).map((step) => (
                    <button
                      key={step}
                      type="button"
                      className={`icon-button ${FOCUS_RING_CLASSES}`}
                      aria-label={`Move ${file.name} ${step < 0 ? "up" : "down"}`}
                      disabled={disabled || position + step < 0 || position + step >= n}
                      onClick={() => moveTo(position, position + step)}
                    >
                      {step < 0 ? <ArrowUp size={16} aria-hidden="true" /> : <ArrowDown size={16} aria-hidden="true" />}
                    </button>
                  ))}
                </li>
              );
            })}
          </ol>
        </div>
      )}
      <SegmentedControl<PageSizeChoice>
        label="Page size"
        value={resolved.pageSize}
        options={PAGE_SIZES}
        disabled={disabled}
        onChange={(pageSize) => update({ pageSize })}
      />
      {resolved.pageSize !== "fit" && (
        <SegmentedControl<OrientationChoice>
          label="Orientation"
          value={resolved.orientation}
          options={ORIENTATIONS}
          disabled={disabled}
          onChange={(orientation) => update({ orientation })}
        />
      )}
      <SegmentedControl<MarginChoice>
        label="Margins"
        value={resolved.margin}
        options={MARGINS}
        disabled={disabled}
        onChange={(margin) => update({ margin })}
      />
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
            value={resolved.password}
            disabled={disabled}
            onChange={(event) => update({ password: event.target.value })}
          />
          <p className={HINT_TEXT_CLASSES}>
            Anyone opening the PDF will need this password (AES-256). Keep it safe: it can't be recovered.
          </p>
        </div>
      </details>
    </section>
  );
}
