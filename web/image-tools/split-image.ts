// Split image: one picture cut into a grid of near-equal pieces, each its own file.

import type { ToolEngine, ToolOptions, ToolOutput } from "../shell/registry";
import { runBatch } from "../imaging/batch";
import { releaseCanvas } from "../imaging/canvas";
import { EngineError, throwIfAborted } from "../imaging/errors";
import { decodeImage } from "../imaging/image";
import { suffixedName } from "../imaging/names";
import { assertResultSize, cropToCanvas, encodeAs, formatOfFile, JPEG_FORMAT } from "./image-tools-common";

export const SPLIT_DEFAULTS = { rows: 3, cols: 1 } as const;
export const MAX_SPLIT = 10;

const count = (value: unknown, fallback: number): number => {
  const n = Math.round(Number(value));
  return Number.isFinite(n) && n !== 0 ? Math.min(MAX_SPLIT, Math.max(1, n)) : fallback;
};

export function splitGrid(options: ToolOptions): { rows: number; cols: number } {
  return { rows: count(options.rows, SPLIT_DEFAULTS.rows), cols: count(options.cols, SPLIT_DEFAULTS.cols) };
}

/** The count + 1 cut positions along a side of `length` pixels. */
export function edges(length: number, pieces: number): number[] {
  return Array.from({ length: pieces + 1 }, (_, i) => Math.round((i * length) / pieces));
}

export function largestPiece(cuts: readonly number[]): number {
  let largest = 0;
  for (let i = 1; i < cuts.length; i++) largest = Math.max(largest, cuts[i]! - cuts[i - 1]!);
  return largest;
}

export const tooSmallText = (name: string, width: number, height: number, rows: number, cols: number): string =>
  `${name} is only ${width} x ${height} pixels, too small for a ${rows} x ${cols} grid. Choose fewer rows or columns.`;

const engine: ToolEngine = {
  run: (context) =>
    runBatch(context.files, context, async (file, _index, onProgress) => {
      const { rows, cols } = splitGrid(context.options);
      const image = await decodeImage(file, file.name);
      try {
        const { width, height } = image;
        if (rows > height || cols > width) {
          throw new EngineError("invalid_file", tooSmallText(file.name, width, height, rows, cols));
        }
        const xs = edges(width, cols);
        const ys = edges(height, rows);
        assertResultSize(largestPiece(xs), largestPiece(ys), file.name);
        const format = formatOfFile(file);
        const background = format === JPEG_FORMAT ? "#ffffff" : null;
        const pieces: ToolOutput[] = [];
        for (let r = 0; r < rows; r++) {
          for (let c = 0; c < cols; c++) {
            throwIfAborted(context.signal);
            const rect = { x: xs[c]!, y: ys[r]!, width: xs[c + 1]! - xs[c]!, height: ys[r + 1]! - ys[r]! };
            const surface = cropToCanvas(image, rect, background);
            try {
              const blob = await encodeAs(surface, format);
              pieces.push({ name: suffixedName(file.name, `r${r + 1}c${c + 1}`, format.ext), blob, local: true });
            } finally {
              releaseCanvas(surface);
            }
            onProgress(pieces.length / (rows * cols));
          }
        }
        return pieces;
      } finally {
        image.close();
      }
    }),
};

export default engine;
