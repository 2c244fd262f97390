// The 2D context every step of the ID-photo maker draws with: smoothed, and a surface the web
// view will not give a context for is one too large for it.

import type { Context2d, Surface } from "../../toolkit/canvas";
import { tooLargeError } from "../../toolkit/errors";

export function context2d(canvas: HTMLCanvasElement | Surface, readMany = false): Context2d {
  const context = canvas.getContext("2d", readMany ? { willReadFrequently: true } : undefined) as Context2d | null;
  if (!context) throw tooLargeError();
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = "high";
  return context;
}
