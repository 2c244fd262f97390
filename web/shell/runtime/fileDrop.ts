// Drop zones for files from other programs. In this web view a file drag lists only
// "text/uri-list" while it moves; the host re-dispatches the drop with real File objects, so a
// zone treats a URI-list drag as a file drag and takes the files from the drop alone.

import { useCallback, useRef, useState, type DragEvent as ReactDragEvent } from "react";

/** The host's page script sends this window event, with the sentence as detail, for each dropped file it left out. */
export const DROP_REFUSED_EVENT = "vorn:drop-refused";

/** Whether a drag may carry files: "Files" where the engine says so, a URI list in this web view. */
export function dragCarriesFiles(types: Iterable<string> | ArrayLike<string> | null | undefined): boolean {
  if (!types) return false;
  for (const type of Array.from(types)) {
    if (type === "Files" || type === "text/uri-list") return true;
  }
  return false;
}

export type DragCounterEvent = "enter" | "leave" | "drop";

/** The drag counter of a zone: entering raises it, leaving lowers it (not below 0), a drop resets it. */
export function nextDragCount(count: number, event: DragCounterEvent): number {
  if (event === "enter") return count + 1;
  if (event === "leave") return Math.max(0, count - 1);
  return 0;
}

interface DragEventLike {
  dataTransfer: DataTransfer | null;
  preventDefault(): void;
}

/** The files a drop carries (none for a drop that carries only text). */
export function filesOfDrop(event: DragEventLike): File[] {
  return Array.from(event.dataTransfer?.files ?? []);
}

export interface FileDropZone {
  /** The drag over the zone carries files (the zone is highlighted). */
  active: boolean;
  handlers: {
    onDragEnter: (event: ReactDragEvent) => void;
    onDragOver: (event: ReactDragEvent) => void;
    onDragLeave: (event: ReactDragEvent) => void;
    onDrop: (event: ReactDragEvent) => void;
  };
}

/** Drag-and-drop handlers for one zone; `onFiles` receives the files of each drop. */
export function useFileDropZone(onFiles: (files: File[]) => void): FileDropZone {
  const count = useRef(0);
  const [active, setActive] = useState(false);
  const step = useCallback((event: DragCounterEvent) => {
    count.current = nextDragCount(count.current, event);
    setActive(count.current > 0);
  }, []);
  const onDragEnter = useCallback(
    (event: ReactDragEvent) => {
      if (!dragCarriesFiles(event.dataTransfer?.types)) return;
      event.preventDefault();
      step("enter");
    },
    [step],
  );
  const onDragOver = useCallback((event: ReactDragEvent) => {
    if (!dragCarriesFiles(event.dataTransfer?.types)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = "copy";
  }, []);
  const onDragLeave = useCallback(
    (event: ReactDragEvent) => {
      if (!dragCarriesFiles(event.dataTransfer?.types)) return;
      step("leave");
    },
    [step],
  );
  const onDrop = useCallback(
    (event: ReactDragEvent) => {
      event.preventDefault();
      step("drop");
      const files = filesOfDrop(event);
      if (files.length > 0) onFiles(files);
    },
    [onFiles, step],
  );
  return { active, handlers: { onDragEnter, onDragOver, onDragLeave, onDrop } };
}

/**
 * While installed, file drags anywhere in the window neither open the file nor replace the page.
 * Returns the removal.
 */
export function guardWindowAgainstFileDrops(target: Window = window): () => void {
  const guard = (event: DragEvent) => {
    if (dragCarriesFiles(event.dataTransfer?.types)) event.preventDefault();
  };
  target.addEventListener("dragover", guard);
  target.addEventListener("drop", guard);
  return () => {
    target.removeEventListener("dragover", guard);
    target.removeEventListener("drop", guard);
  };
}
