// Editor previews of chosen images and their natural sizes.

import { useEffect, useRef, useState } from "react";
import { previewPicture } from "../imaging/imaging-client";

export type ImagePreview =
  | { status: "loading" }
  | { status: "ready"; url: string; width: number; height: number }
  | { status: "error" };

// A picture above this many pixels is shown through a smaller copy made in the imaging worker:
// the page would decode and paint the whole photo on its own thread.
export const PREVIEW_COPY_ABOVE_PIXELS = 4_194_304;
// Twice the editors' largest shown side (440 px high, the panel's width): sharp on a dense screen.
export const PREVIEW_MAX_SIDE = 1600;

/**
 * Reads the file's upright size in the imaging worker and shows it through an object URL, of the
 * file itself or, for a big picture, of the worker's copy, kept until the file changes.
 */
export function useImagePreview(file: File | null | undefined): ImagePreview {
  const [preview, setPreview] = useState<ImagePreview>(file ? { status: "loading" } : { status: "error" });
  useEffect(() => {
    if (!file) {
      setPreview({ status: "error" });
      return;
    }
    setPreview({ status: "loading" });
    const stop = new AbortController();
    let url: string | undefined;
    previewPicture(file, file.name, { maxSide: PREVIEW_MAX_SIDE, copyAbovePixels: PREVIEW_COPY_ABOVE_PIXELS }, stop.signal)
      .then(({ width, height, blob }) => {
        if (stop.signal.aborted) return;
        url = URL.createObjectURL(blob ?? file);
        setPreview({ status: "ready", url, width, height });
      })
      .catch(() => !stop.signal.aborted && setPreview({ status: "error" }));
    return () => {
      stop.abort();
      if (url) URL.revokeObjectURL(url);
    };
  }, [file]);
  return preview;
}

export type ImageSize = { width: number; height: number } | null | undefined;

function naturalSize(file: File): Promise<{ width: number; height: number } | null> {
  return previewPicture(file, file.name, { maxSide: 0, copyAbovePixels: 0 }).then(
    ({ width, height }) => ({ width, height }),
    () => null,
  );
}

/**
 * Natural sizes of the first `limit` files, read one after another, each file once: a size, null
 * when it cannot be decoded, undefined while unknown (and for files beyond the limit).
 */
export function useImageSizes(files: readonly File[], limit = 20): ImageSize[] {
  const known = useRef(new WeakMap<File, { width: number; height: number } | null>());
  // A read under way is waited for, not asked again: the list comes anew with every change of the
  // options, and each read decodes the whole picture in the worker.
  const reading = useRef(new WeakMap<File, Promise<unknown>>());
  const [, setTick] = useState(0);
  useEffect(() => {
    let current = true;
    (async () => {
      for (const file of files.slice(0, limit)) {
        if (!current) return;
        if (known.current.has(file)) continue;
        let read = reading.current.get(file);
        if (!read) {
          read = naturalSize(file).then((size) => known.current.set(file, size));
          reading.current.set(file, read);
        }
        await read;
        if (current) setTick((t) => t + 1);
      }
    })();
    return () => {
      current = false;
    };
  }, [files, limit]);
  return files.map((file, i) => (i < limit ? known.current.get(file) : undefined));
}
