// The loop the picture-cutting image tools share: each file decoded, made into its pieces by the
// tool, each piece encoded in the file's own format and its canvas released before the next.

import type { RunContext, ToolOutput } from "../toolkit/contract";
import { runBatch } from "../toolkit/batch";
import { releaseCanvas, type Surface } from "../toolkit/canvas";
import { throwIfAborted } from "../toolkit/errors";
import { decodeImage, type DecodedImage } from "../imaging/image";
import { suffixedName } from "../toolkit/names";
import { encodeAs, formatOfFile, JPEG_FORMAT, type ImageFormat } from "./image-tools-common";

export interface ImageJob {
  file: File;
  image: DecodedImage;
  format: ImageFormat;
  /** JPEG keeps no transparency: its pieces are drawn on white. */
  background: string | null;
}

export interface ImagePiece {
  /** Added to the file's name before the extension: "cropped", "1200x900", "r1c2". */
  suffix: string;
  draw(): Surface | Promise<Surface>;
}

export interface ImageTransform {
  /** The pieces of one picture; the file's refusals are thrown here, before anything is drawn. */
  pieces(job: ImageJob): ImagePiece[];
  /**
   * The file's progress as its one piece is drawn and as it is encoded; without it, the progress
   * moves on as each piece is written.
   */
  steps?: { draw: number; encode: number };
}

export function runImageTransform(context: RunContext, transform: ImageTransform): Promise<ToolOutput[]> {
  const { steps } = transform;
  return runBatch(context.files, context, async (file, _index, onProgress) => {
    const image = await decodeImage(file, file.name);
    let open = true;
    // The picture goes once its last piece is drawn, so that it is not held through the encode.
    const letGo = () => {
      if (open) image.close();
      open = false;
    };
    try {
      const format = formatOfFile(file);
      const pieces = transform.pieces({ file, image, format, background: format === JPEG_FORMAT ? "#ffffff" : null });
      const outputs: ToolOutput[] = [];
      for (const [i, piece] of pieces.entries()) {
        throwIfAborted(context.signal);
        if (steps) onProgress(steps.draw);
        const surface = await piece.draw();
        try {
          if (i === pieces.length - 1) letGo();
          if (steps) onProgress(steps.encode);
          const blob = await encodeAs(surface, format);
          outputs.push({ name: suffixedName(file.name, piece.suffix, format.ext), blob, local: true });
        } finally {
          releaseCanvas(surface);
        }
        if (!steps) onProgress(outputs.length / pieces.length);
      }
      return outputs;
    } finally {
      letGo();
    }
  });
}
