// Calibrating the web view's JPEG encoder against a reference: the quality at which it writes a
// fixed test picture as big as the reference encoder does at a level's quality.

import { createCanvas, get2d, releaseCanvas } from "../toolkit/canvas";
import { encodeAs, JPEG_FORMAT } from "./surface-edits";

export const CALIBRATION_SIDE = 192;
export const CALIBRATION_REFERENCE_SIZES: Readonly<Record<string, number>> = { "0.55": 5353, "0.72": 7970, "0.85": 12664 };
const CALIBRATION_TOLERANCE = 0.04;
const CALIBRATION_STEPS = 9;

/** The calibration image's generator: a linear congruential sequence computed in doubles. */
export function calibrationRandom(): () => number {
  let state = 12345;
  return () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483647;
  };
}

export function makeCalibrationImage(): { width: number; height: number; rgba: Uint8ClampedArray<ArrayBuffer> } {
  const side = CALIBRATION_SIDE;
  const rgba = new Uint8ClampedArray(side * side * 4);
  const random = calibrationRandom();
  const channel = (v: number) => Math.min(255, Math.max(0, Math.round(v)));
  for (let y = 0; y < side; y++) {
    for (let x = 0; x < side; x++) {
      const s = (random() - 0.5) * 36;
      const f = Math.exp(-((x - 70) ** 2 + (y - 90) ** 2) / 1800) * 120;
      const c = Math.sin(Math.sqrt((x - 140) ** 2 + (y - 50) ** 2) / 6) * 30;
      const i = (y * side + x) * 4;
      rgba[i] = channel(60 + 0.8 * x + f + s);
      rgba[i + 1] = channel(40 + 0.9 * y + c + s);
      rgba[i + 2] = channel(160 - 0.4 * x + 0.2 * y - 0.5 * f + s);
      rgba[i + 3] = 255;
    }
  }
  return { width: side, height: side, rgba };
}

/** The quality whose encoding of the calibration image comes closest to the reference size. */
export async function calibrateWith(quality: number, sizeAt: (quality: number) => Promise<number>): Promise<number> {
  const reference = CALIBRATION_REFERENCE_SIZES[quality.toFixed(2)];
  if (reference === undefined) return quality;
  try {
    if (Math.abs((await sizeAt(quality)) - reference) < CALIBRATION_TOLERANCE * reference) return quality;
    let low = 0.05;
    let high = 0.98;
    for (let step = 0; step < CALIBRATION_STEPS; step++) {
      const middle = (low + high) / 2;
      if ((await sizeAt(middle)) > reference) high = middle;
      else low = middle;
    }
    return Math.round(((low + high) / 2) * 1000) / 1000;
  } catch {
    return quality;
  }
}

/** The calibrated quality, made with this scope's encoder; the quality itself when it fails. */
export async function calibrateJpegQuality(quality: number): Promise<number> {
  let surface;
  try {
    const image = makeCalibrationImage();
    surface = createCanvas(image.width, image.height);
    get2d(surface).putImageData(new ImageData(image.rgba, image.width, image.height), 0, 0);
    const drawn = surface;
    return await calibrateWith(quality, async (q) => (await encodeAs(drawn, JPEG_FORMAT, q)).size);
  } catch {
    return quality;
  } finally {
    releaseCanvas(surface);
  }
}
