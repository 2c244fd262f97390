// The engine of the three HEIC conversions, for one output type.

import type { ToolEngine } from "../toolkit/contract";
import { runBatch } from "../toolkit/batch";
import { convertHeic } from "../imaging/conversion-heic";
import { QUALITY_BY_LEVEL } from "../imaging/encode";
import { READING_PHOTO, type HeicMime } from "../imaging/heic-texts";
import { renameExtension } from "../toolkit/names";

export function createHeicEngine(mime: HeicMime, ext: string): ToolEngine {
  return {
    run: (context) =>
      runBatch(context.files, context, async (file, _index, onProgress) => {
        // Reading a big file and the web view's attempt at it take seconds before any progress.
        onProgress(0, READING_PHOTO);
        const result = await convertHeic(file, {
          mime,
          ...(mime === "image/png" ? {} : { quality: QUALITY_BY_LEVEL[context.quality] }),
          signal: context.signal,
          report: onProgress,
        });
        return { name: renameExtension(file.name, ext), blob: result.blob, local: true };
      }),
  };
}
