// Editor previews of chosen images and their natural sizes.

import { useEffect, useRef, useState } from "react";

export type ImagePreview =
  | { status: "loading" }
  | { status: "ready"; url: string; width: number; height: number }
  | { status: "error" };

/** Decodes the file into an image element through an object URL kept until the file changes. */
export function useImagePreview(file: File | null | undefined): ImagePreview {
  const [preview, setPreview] = useState<ImagePreview>(file ? { status: "loading" } : { status: "error" });
  useEffect(() => {
    if (!file) {
      setPreview({ status: "error" });
      return;
    }
    setPreview({ status: "loading" });
    const url = URL.createObjectURL(file);
    const element = new Image();
    element.decoding = "async";
    element.src = url;
    let current = true;
    element
      .decode()
      .then(() => {
        if (!current) return;
        setPreview(
          element.naturalWidth > 0
            ? { status: "ready", url, width: element.naturalWidth, height: element.naturalHeight }
            : { status: "error" },
        );
      })
      .catch(() => current && setPreview({ status: "error" }));
    return () => {
      current = false;
      URL.revokeObjectURL(url);
    };
  }, [file]);
  return preview;
}

export type ImageSize = { width: number; height: number } | null | undefined;

function naturalSize(file: File): Promise<{ width: number; height: number } | null> {
  const url = URL.createObjectURL(file);
  const element = new Image();
  element.src = url;
  return element
    .decode()
    .then(() => (element.naturalWidth > 0 ? { width: element.naturalWidth, height: element.naturalHeight } : null))
    .catch(() => null)
    .finally(() => URL.revokeObjectURL(url));
}

/**
 * Natural sizes of the first `limit` files, read one after another, each file once: a size, null
 * when it cannot be decoded, undefined while unknown (and for files beyond the limit).
 */
export function useImageSizes(files: readonly File[], limit = 20): ImageSize[] {
  const known = useRef(new WeakMap<File, { width: number; height: number } | null>());
  const [, setTick] = useState(0);
  useEffect(() => {
    let current = true;
    (async () => {
      for (const file of files.slice(0, limit)) {
        if (!current) return;
        if (known.current.has(file)) continue;
        const size = await naturalSize(file);
        known.current.set(file, size);
        if (current) setTick((t) => t + 1);
      }
    })();
    return () => {
      current = false;
    };
  }, [files, limit]);
  return files.map((file, i) => (i < limit ? known.current.get(file) : undefined));
}
