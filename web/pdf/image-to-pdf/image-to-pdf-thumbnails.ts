// Small pictures of the chosen images for the page order, made one at a time in the imaging worker.

import { useEffect, useRef, useState } from "react";
import { previewPicture } from "../../imaging/imaging-client";
import { fileKey } from "../../toolkit/names";

const THUMB_SIDE = 52;

/** The address of each file's small picture, by file key; a file that cannot be drawn has none. */
export function useImageThumbnails(files: readonly File[]): ReadonlyMap<string, string> {
  const [urls, setUrls] = useState<ReadonlyMap<string, string>>(new Map());
  const made = useRef(new Map<string, string>());
  const tried = useRef(new Set<string>());
  const live = useRef(true);
  const running = useRef(false);
  const latest = useRef(files);
  latest.current = files;
  const keyList = files.map(fileKey).join("\n");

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
        const url = await thumbnailUrl(next);
        if (url === undefined) continue;
        if (!live.current || !latest.current.some((file) => fileKey(file) === key)) {
          URL.revokeObjectURL(url);
          if (!live.current) break;
          continue;
        }
        made.current.set(key, url);
        setUrls(new Map(made.current));
      }
      running.current = false;
    })();
  }, [keyList]);
  return urls;
}

async function thumbnailUrl(file: File): Promise<string | undefined> {
  try {
    // Decoded and drawn in the imaging worker: a big photo would hold up the page.
    const ratio = Math.min(2, globalThis.devicePixelRatio || 1);
    const { blob } = await previewPicture(file, file.name, {
      maxSide: THUMB_SIDE * ratio,
      copyAbovePixels: 0,
      copyMime: "image/jpeg",
      copyQuality: 0.8,
    });
    return blob ? URL.createObjectURL(blob) : undefined;
  } catch {
    // Shown by its extension; not tried again.
    return undefined;
  }
}
