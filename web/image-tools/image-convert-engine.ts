// The engine of the image conversions the web view decodes itself, for one output format; the
// decode, the drawing and the encode happen in the imaging worker.

import type { ToolEngine } from "../toolkit/contract";
import { runBatch } from "../toolkit/batch";
import { MAX_CANVAS_PIXELS } from "../toolkit/canvas";
import { QUALITY_BY_LEVEL } from "../imaging/encode";
import { tooLargeError } from "../toolkit/errors";
import { openPicture } from "../imaging/imaging-client";
import { renameExtension } from "../toolkit/names";
import type { ImageFormat } from "./image-tools-common";

export function createImageConvertEngine(format: ImageFormat): ToolEngine {
  const jpeg = format.mime === "image/jpeg";
  return {
    run: (context) =>
      runBatch(context.files, context, async (file, _index, onProgress) => {
        const picture = await openPicture(file, file.name, { signal: context.signal });
        try {
          if (picture.width * picture.height > MAX_CANVAS_PIXELS) {
            throw tooLargeError(
              `${file.name} is larger than 16 megapixels, more than your browser can convert at full size. The Vorn app handles bigger images.`,
            );
          }
          onProgress(0.3);
          const { blob } = await picture.piece(
            {
              kind: "draw",
              background: jpeg ? "#ffffff" : null,
              mime: format.mime,
              ...(jpeg ? { quality: QUALITY_BY_LEVEL[context.quality] } : {}),
              last: true,
            },
            (drawn) => {
              if (drawn >= 0.5) onProgress(0.6);
            },
          );
          return { name: renameExtension(file.name, format.ext), blob, local: true };
        } finally {
          await picture.close();
        }
      }),
  };
}
