// The ID photo editor's work behind its panels: the photo's face analysis, and the preview
// composed from it whenever the format or the crop and background options change.

import { useEffect, useState } from "react";
import { EngineError } from "../../toolkit/errors";
import { canvasToBlob, releaseCanvas } from "../../toolkit/canvas";
import { composeIdPhoto, type IdPhotoOptions } from "./composition";
import { getPhotoAnalysis, type PhotoAnalysis } from "./face";
import type { IdPhotoFormat } from "./formats";
import type { Analysis } from "./id-photo-maker-editor-state";

export interface IdPhotoPreview {
  url: string;
  notes: string[];
}

/** The analysis of the chosen photo; a photo replaced meanwhile has its answer ignored. */
export function usePhotoAnalysis(file: File | undefined): Analysis {
  const [analysis, setAnalysis] = useState<Analysis>({ status: "idle" });
  useEffect(() => {
    if (!file) {
      setAnalysis({ status: "idle" });
      return;
    }
    let current = true;
    setAnalysis({ status: "running" });
    getPhotoAnalysis(file).then(
      (result) => current && setAnalysis({ status: "ready", analysis: result }),
      (failure: unknown) => {
        if (!current) return;
        const error = failure instanceof EngineError ? failure : null;
        setAnalysis({ status: "failed", error, message: error?.userMessage ?? `We couldn't read ${file.name}.` });
      },
    );
    return () => {
      current = false;
    };
  }, [file]);
  return analysis;
}

/** The preview JPEG and its notes, and whether one is being made; a superseded one is revoked. */
export function useIdPhotoPreview(
  ready: PhotoAnalysis | null,
  format: IdPhotoFormat,
  { background, zoom, dx, dy }: IdPhotoOptions,
): { preview: IdPhotoPreview | null; making: boolean } {
  const [preview, setPreview] = useState<IdPhotoPreview | null>(null);
  const [making, setMaking] = useState(false);
  useEffect(() => {
    if (!ready) {
      setPreview(null);
      return;
    }
    let current = true;
    let url: string | undefined;
    setMaking(true);
    void (async () => {
      const composed = composeIdPhoto(ready, format, { background, zoom, dx, dy });
      try {
        const blob = await canvasToBlob(composed.canvas, "image/jpeg", 0.9);
        if (!current) return;
        url = URL.createObjectURL(blob);
        setPreview({ url, notes: composed.notes });
      } catch {
        if (current) setPreview(null);
      } finally {
        releaseCanvas(composed.canvas);
        if (current) setMaking(false);
      }
    })();
    return () => {
      current = false;
      if (url) URL.revokeObjectURL(url);
    };
  }, [ready, format, background, zoom, dx, dy]);
  return { preview, making };
}
