// Image to PDF's page order: a row per image with its handle (keys, dragging), arrow buttons,
// page number, small picture and name.

import { ArrowDown, ArrowUp, GripVertical } from "lucide-react";
import { useEffect, useRef, useState, type ComponentProps, type KeyboardEvent, type PointerEvent, type ReactElement } from "react";
import { usePointerDrag } from "../../toolkit/use-pointer-drag";
import { HINT_TEXT_CLASSES } from "../../documents/conversion-password";
import { FIELD_LABEL_CLASSES, FOCUS_RING_CLASSES } from "../pdf-to-image-editor";
import { dragPosition, extensionLabel, keyTarget } from "./image-to-pdf-order-state";

export interface PageOrderProps {
  files: readonly File[];
  keys: readonly string[];
  /** File indexes in page order. */
  order: readonly number[];
  thumbnails: ReadonlyMap<string, string>;
  disabled: boolean;
  /** Moves the page at `from` to `to`. */
  onMove: (from: number, to: number) => void;
}

/** Element references by file index, set and cleared by React's ref callbacks. */
function useElements<T extends HTMLElement>() {
  const elements = useRef(new Map<number, T>());
  const refFor = (file: number) => (element: T | null) => {
    if (element) elements.current.set(file, element);
    else elements.current.delete(file);
  };
  return { elements, refFor };
}

interface PageOrderRowProps {
  file: File;
  position: number;
  count: number;
  thumbnail: string | undefined;
  disabled: boolean;
  rowRef: (element: HTMLLIElement | null) => void;
  /** What the handle answers: its element reference, keys, and the pointer events of a drag. */
  handle: ComponentProps<"button"> & { ref: (element: HTMLButtonElement | null) => void };
  onStep: (step: -1 | 1) => void;
}

function PageOrderRow({ file, position, count, thumbnail, disabled, rowRef, handle, onStep }: PageOrderRowProps): ReactElement {
  return (
    <li className="image-to-pdf-item" ref={rowRef}>
      <button
        type="button"
        className={`image-to-pdf-handle ${FOCUS_RING_CLASSES}`}
        aria-label={`Page ${position + 1}: ${file.name}. Use the up and down arrow keys to move it.`}
        disabled={disabled}
        {...handle}
      >
        <GripVertical size={16} aria-hidden="true" />
      </button>
      <span className="image-to-pdf-page">{position + 1}</span>
      <span className="image-to-pdf-thumb" aria-hidden="true">
        {thumbnail ? <img src={thumbnail} alt="" /> : extensionLabel(file.name)}
      </span>
      <span className="image-to-pdf-name">{file.name}</span>
      {([-1, 1] as const).map((step) => (
        <button
          key={step}
          type="button"
          className={`icon-button ${FOCUS_RING_CLASSES}`}
          aria-label={`Move ${file.name} ${step < 0 ? "up" : "down"}`}
          disabled={disabled || position + step < 0 || position + step >= count}
          onClick={() => onStep(step)}
        >
          {step < 0 ? <ArrowUp size={16} aria-hidden="true" /> : <ArrowDown size={16} aria-hidden="true" />}
        </button>
      ))}
    </li>
  );
}

export function PageOrderList({ files, keys, order, thumbnails, disabled, onMove }: PageOrderProps): ReactElement {
  const handles = useElements<HTMLButtonElement>();
  const rows = useElements<HTMLLIElement>();
  const [focusFile, setFocusFile] = useState<number | null>(null);
  useEffect(() => {
    if (focusFile === null) return;
    handles.elements.current.get(focusFile)?.focus();
    setFocusFile(null);
  }, [focusFile, handles.elements]);

  const n = order.length;
  const moveTo = (from: number, to: number, focus = true) => {
    if (to < 0 || to >= n || to === from) return;
    onMove(from, to);
    if (focus) setFocusFile(order[from]!);
  };
  const onHandleKey = (position: number) => (event: KeyboardEvent<HTMLButtonElement>) => {
    const target = keyTarget(event.key, position, n);
    if (target === undefined) return;
    event.preventDefault();
    moveTo(position, target);
  };
  const drag = usePointerDrag<{ file: number }>({
    onMove: ({ state: current }, event) => {
      const middles = order.map((file) => {
        const box = rows.elements.current.get(file)?.getBoundingClientRect();
        return box ? box.top + box.height / 2 : 0;
      });
      const from = order.indexOf(current.file);
      const to = dragPosition(middles, from, event.clientY);
      if (to !== from) moveTo(from, to, false);
    },
  });
  const onHandleDown = (file: number) => (event: PointerEvent<HTMLButtonElement>) => {
    if (!disabled) drag.begin(event, { file });
  };

  return (
    <div className="image-to-pdf-order">
      <span className={FIELD_LABEL_CLASSES}>Page order</span>
      <p className={HINT_TEXT_CLASSES}>Drag the handle, or select it and use the arrow keys, to set the order.</p>
      <ol className="image-to-pdf-list" aria-label="Page order">
        {order.map((fileIndex, position) => (
          <PageOrderRow
            key={fileIndex}
            file={files[fileIndex]!}
            position={position}
            count={n}
            thumbnail={thumbnails.get(keys[fileIndex]!)}
            disabled={disabled}
            rowRef={rows.refFor(fileIndex)}
            handle={{ ref: handles.refFor(fileIndex), onKeyDown: onHandleKey(position), onPointerDown: onHandleDown(fileIndex), ...drag.handlers }}
            onStep={(step) => moveTo(position, position + step)}
          />
        ))}
      </ol>
    </div>
  );
}
