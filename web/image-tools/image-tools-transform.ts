// The loop the picture-cutting image tools share: each file decoded once in the imaging worker,
// made into its pieces there, each piece encoded in the file's own format and its surface released
// before the next; the page only describes the pieces and waits.

import type { RunContext, ToolOutput } from "../toolkit/contract";
import { runBatch } from "../toolkit/batch";
import { throwIfAborted } from "../toolkit/errors";
import { openPicture, type PieceSpec } from "../imaging/imaging-client";
import { suffixedName } from "../toolkit/names";
import { DEFAULT_IMAGE_QUALITY, formatOfFile, JPEG_FORMAT, type ImageFormat } from "./image-tools-common";

export interface ImageJob {
  file: File;
  /** The decoded picture's upright size. */
  image: { width: number; height: number };
  format: ImageFormat;
  /** JPEG keeps no transparency: its pieces are drawn on white. */
  background: string | null;
}

export interface ImagePiece {
  /** Added to the file's name before the extension: "cropped", "1200x900", "r1c2". */
  suffix: string;
  /** How the piece is made from the picture. */
  draw: Pick<PieceSpec, "kind" | "rect" | "width" | "height">;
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

/** Reading and decoding a big file takes a while before the first piece is drawn. */
export const OPENED_STEP = 0.1;

export function runImageTransform(context: RunContext, transform: ImageTransform): Promise<ToolOutput[]> {
  const { steps } = transform;
  return runBatch(context.files, context, async (file, _index, onProgress) => {
    const picture = await openPicture(file, file.name, { signal: context.signal });
    try {
      const format = formatOfFile(file);
      const background = format === JPEG_FORMAT ? "#ffffff" : null;
      const pieces = transform.pieces({ file, image: picture, format, background });
      // Decoded: half way to the first piece.
      onProgress(steps ? OPENED_STEP : 0.5 / Math.max(1, pieces.length));
      const outputs: ToolOutput[] = [];
      for (const [i, piece] of pieces.entries()) {
        throwIfAborted(context.signal);
        if (steps) onProgress(steps.draw);
        // The picture goes once its last piece is drawn, so that it is not held through the encode.
        const { blob } = await picture.piece(
          { ...piece.draw, background, mime: format.mime, quality: DEFAULT_IMAGE_QUALITY, last: i === pieces.length - 1 },
          (drawn) => {
            if (steps && drawn >= 0.5) onProgress(steps.encode);
          },
        );
        outputs.push({ name: suffixedName(file.name, piece.suffix, format.ext), blob, local: true });
        if (!steps) onProgress(outputs.length / pieces.length);
      }
      return outputs;
    } finally {
      await picture.close();
    }
  });
}
