// Resize image: every chosen image to a size in pixels (optionally keeping its proportions) or by
// a percentage, in its own format.

import type { ToolEngine, ToolOptions } from "../../toolkit/contract";
import { assertResultSize } from "../image-tools-common";
import { runImageTransform } from "../image-tools-transform";

export const RESIZE_DEFAULTS = { unit: "px", width: 1200, height: 900, lock: true, anchor: "width", percent: 50 } as const;
export const MAX_SIDE = 20000;

export interface Size {
  width: number;
  height: number;
}

/** A side option as a number: missing, zero or not a number counts as 1. */
const sideOption = (value: unknown): number => {
  const n = Number(value);
  return Number.isFinite(n) && n !== 0 ? n : 1;
};

const side = (value: number): number => Math.min(MAX_SIDE, Math.max(1, Math.round(Number.isFinite(value) ? value : 1)));

export function percentOf(value: unknown): number {
  const n = Number(value);
  return Number.isFinite(n) && n !== 0 ? Math.min(1000, Math.max(1, n)) : 100;
}

export function targetSize(options: ToolOptions, sourceWidth: number, sourceHeight: number): Size {
  const o: ToolOptions = { ...RESIZE_DEFAULTS, ...options };
  let width: number;
  let height: number;
  if (o.unit === "percent") {
    const p = percentOf(o.percent) / 100;
    width = sourceWidth * p;
    height = sourceHeight * p;
  } else if (o.lock) {
    if (o.anchor === "height") {
      height = sideOption(o.height);
      width = (height * sourceWidth) / sourceHeight;
    } else {
      width = sideOption(o.width);
      height = (width * sourceHeight) / sourceWidth;
    }
  } else {
    width = sideOption(o.width);
    height = sideOption(o.height);
  }
  return { width: side(width), height: side(height) };
}

const engine: ToolEngine = {
  run: (context) =>
    runImageTransform(context, {
      steps: { draw: 0.2, encode: 0.7 },
      pieces: ({ file, image }) => {
        const size = targetSize(context.options, image.width, image.height);
        assertResultSize(size.width, size.height, file.name);
        return [{ suffix: `${size.width}x${size.height}`, draw: { kind: "resize", width: size.width, height: size.height } }];
      },
    }),
};

export default engine;
