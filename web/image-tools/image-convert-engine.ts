// The engine of the image conversions the web view decodes itself, for one output format.

import type { ToolEngine } from "../toolkit/contract";
import { runBatch } from "../toolkit/batch";
import { MAX_CANVAS_PIXELS, releaseCanvas } from "../toolkit/canvas";
import { encodeCanvas, QUALITY_BY_LEVEL } from "../imaging/encode";
import { tooLargeError } from "../toolkit/errors";
import { decodeImage, drawToCanvas } from "../imaging/image";
import { renameExtension } from "../toolkit/names";
import type { ImageFormat } from "./image-tools-common";

export function createImageConvertEngine(format: ImageFormat): ToolEngine {
  const jpeg = format.mime === "image/jpeg";
  return {
    run: (context) =>
      runBatch(context.files, context, async (file, _index, onProgress) => {
        const image = await decodeImage(file, file.name);
        let drawn;
        try {
          if (image.width * image.height > MAX_CANVAS_PIXELS) {
            throw tooLargeError(
              `${file.name} is larger than 16 megapixels, more than your browser can convert at full size. The Vorn app handles bigger images.`,
            );
          }
          onProgress(0.3);
          drawn = drawToCanvas(image, jpeg ? { background: "#ffffff" } : {});
        } finally {
          image.close();
        }
        try {
          onProgress(0.6);
          const blob = await encodeCanvas(drawn.canvas, format.mime, jpeg ? QUALITY_BY_LEVEL[context.quality] : undefined);
          return { name: renameExtension(file.name, format.ext), blob, local: true };
        } finally {
          releaseCanvas(drawn.canvas);
        }
      }),
  };
}
