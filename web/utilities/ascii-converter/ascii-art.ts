// Pictures as ASCII art: the grid of characters and the character of each cell, read from the
// working copy of the picture. The cell arithmetic is DOM-free (`asciiFromPixels`); only the
// sampling step touches a surface.

import type { ToolOptions } from "../../toolkit/contract";
import { createCanvas, get2d, releaseCanvas } from "../../toolkit/canvas";

export type AsciiCharset = "standard" | "detailed" | "blocks";

export interface AsciiOptions {
  width: number;
  charset: AsciiCharset;
  invert: boolean;
}

export const ASCII_MIN_WIDTH = 20;
export const ASCII_MAX_WIDTH = 300;
export const ASCII_DEFAULT_WIDTH = 100;
export const ASCII_MAX_ROWS = 600;
export const CELL_ASPECT = 0.5;
export const ASCII_SOURCE_MAX = 1200;
const MAX_SUPERSAMPLING = 4;

/** Each ramp from lightest to darkest, one character (code point) an entry. */
export const ASCII_CHARSETS: Readonly<Record<AsciiCharset, readonly string[]>> = {
  standard: [..." .:-=+*#%@"],
  detailed: [..." .'`^\",:;Il!i><~+_-?][}{1)(|\\/tfjrxnuvczXYUJCLQ0OZmwqpdbkhao*#MW&8%B@$"],
  blocks: [" ", "\u2591", "\u2592", "\u2593", "\u2588"],
};

const CHARSETS = Object.keys(ASCII_CHARSETS) as AsciiCharset[];

export function clampAsciiWidth(value: number): number {
  return Math.min(ASCII_MAX_WIDTH, Math.max(ASCII_MIN_WIDTH, Math.round(value)));
}

export function normalizeAsciiOptions(options: ToolOptions): AsciiOptions {
  const width = Number(options.width);
  return {
    width: Number.isFinite(width) ? clampAsciiWidth(width) : ASCII_DEFAULT_WIDTH,
    charset: CHARSETS.includes(options.charset as AsciiCharset) ? (options.charset as AsciiCharset) : "standard",
    invert: options.invert === true,
  };
}

export interface AsciiGrid {
  columns: number;
  rows: number;
}

export function asciiGrid(w: number, h: number, width: number): AsciiGrid {
  let columns = Math.max(1, Math.min(width, w));
  let rows = Math.max(1, Math.round(((columns * h) / w) * CELL_ASPECT));
  if (rows > ASCII_MAX_ROWS) {
    rows = ASCII_MAX_ROWS;
    columns = Math.max(1, Math.min(columns, Math.round(ASCII_MAX_ROWS / ((h / w) * CELL_ASPECT))));
  }
  return { columns, rows };
}

/** Samples per character across: as many pixels as a cell covers, at most 4. */
export function supersampling(sourceWidth: number, columns: number): number {
  return Math.max(1, Math.min(MAX_SUPERSAMPLING, Math.floor(sourceWidth / columns)));
}

/**
 * The art from the sampling canvas's pixels: RGBA rows of columns × k pixels, rows × 2k of
 * them, each cell a block of 2k rows by k columns.
 */
export function asciiFromPixels(rgba: ArrayLike<number>, grid: AsciiGrid, k: number, options: AsciiOptions): string {
  const { columns, rows } = grid;
  const stride = columns * k * 4;
  const values = new Float64Array(columns * rows);
  const samples = 2 * k * k;
  for (let row = 0; row < rows; row++) {
    for (let column = 0; column < columns; column++) {
      let sum = 0;
      for (let y = row * 2 * k; y < (row + 1) * 2 * k; y++) {
        let at = y * stride + column * k * 4;
        for (let x = 0; x < k; x++, at += 4) sum += 0.2126 * rgba[at]! + 0.7152 * rgba[at + 1]! + 0.0722 * rgba[at + 2]!;
      }
      values[row * columns + column] = sum / samples / 255;
    }
  }
  stretchContrast(values);

  const ramp = ASCII_CHARSETS[options.charset];
  const lines: string[] = [];
  for (let row = 0; row < rows; row++) {
    let line = "";
    for (let column = 0; column < columns; column++) {
      const value = values[row * columns + column]!;
      const darkness = options.invert ? value : 1 - value;
      line += ramp[Math.round(darkness * (ramp.length - 1))];
    }
    lines.push(line.replace(/ +$/, ""));
  }
  return lines.join("\n") + "\n";
}

/** Spreads the values between the 2nd and 98th percentile over 0 to 1, unless the picture is flat. */
function stretchContrast(values: Float64Array): void {
  const n = values.length;
  const sorted = Float64Array.from(values).sort();
  const lo = sorted[Math.floor((n - 1) * 0.02)]!;
  const range = sorted[Math.ceil((n - 1) * 0.98)]! - lo;
  if (range <= 0.04) return;
  for (let i = 0; i < n; i++) values[i] = Math.min(1, Math.max(0, (values[i]! - lo) / range));
}

/** The working copy: the picture within 1200 × 1200, transparency kept, drawn in the imaging worker. */
export interface AsciiSource {
  bitmap: ImageBitmap;
  width: number;
  height: number;
}

export function imageToAscii(source: AsciiSource, options: AsciiOptions): string {
  const grid = asciiGrid(source.width, source.height, options.width);
  const k = supersampling(source.width, grid.columns);
  const width = grid.columns * k;
  const height = grid.rows * 2 * k;
  const canvas = createCanvas(width, height);
  try {
    const context = get2d(canvas, { willReadFrequently: true });
    // Transparent parts read as white paper.
    context.fillStyle = "#ffffff";
    context.fillRect(0, 0, width, height);
    context.drawImage(source.bitmap, 0, 0, width, height);
    return asciiFromPixels(context.getImageData(0, 0, width, height).data, grid, k, options);
  } finally {
    releaseCanvas(canvas);
  }
}
