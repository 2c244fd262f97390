// Split image: one picture cut into a grid of near-equal pieces, each its own file.

import type { ToolEngine, ToolOptions } from "../../toolkit/contract";
import { EngineError } from "../../toolkit/errors";
import { assertResultSize } from "../image-tools-common";
import { runImageTransform, type ImagePiece } from "../image-tools-transform";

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
    runImageTransform(context, {
      pieces: ({ file, image }) => {
        const { rows, cols } = splitGrid(context.options);
        const { width, height } = image;
        if (rows > height || cols > width) {
          throw new EngineError("invalid_file", tooSmallText(file.name, width, height, rows, cols));
        }
        const xs = edges(width, cols);
        const ys = edges(height, rows);
        assertResultSize(largestPiece(xs), largestPiece(ys), file.name);
        const pieces: ImagePiece[] = [];
        for (let r = 0; r < rows; r++) {
          for (let c = 0; c < cols; c++) {
            const rect = { x: xs[c]!, y: ys[r]!, width: xs[c + 1]! - xs[c]!, height: ys[r + 1]! - ys[r]! };
            pieces.push({ suffix: `r${r + 1}c${c + 1}`, draw: { kind: "crop", rect } });
          }
        }
        return pieces;
      },
    }),
};

export default engine;
