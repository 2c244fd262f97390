// Composition of an ID photo: where the format's window lies in the analysed photo so that the
// head and eyes land in its bands, the notes on the result, and the new background behind the
// person.

import { createCanvas, releaseCanvas, type Surface } from "../../toolkit/canvas";
import { context2d } from "./drawing";
import type { PhotoAnalysis } from "./face";
import type { Band, IdPhotoFormat } from "./formats";

export interface IdPhotoOptions {
  background: string;
  zoom: number;
  dx: number;
  dy: number;
}

export interface ComposedIdPhoto {
  canvas: Surface;
  notes: string[];
}

export const ZOOM_RANGE: Band = [0.85, 1.15];
export const SHIFT_RANGE: Band = [-0.15, 0.15];

const clampTo = (value: unknown, [low, high]: Band, fallback: number): number =>
  typeof value === "number" && Number.isFinite(value) ? Math.min(high, Math.max(low, value)) : fallback;

export function normaliseIdPhotoOptions(options: Record<string, unknown>): IdPhotoOptions {
  const background = options.background;
  return {
    background: background === "keep" || (typeof background === "string" && /^#[0-9a-f]{6}$/i.test(background)) ? background : "default",
    zoom: clampTo(options.zoom, ZOOM_RANGE, 1),
    dx: clampTo(options.dx, SHIFT_RANGE, 0),
    dy: clampTo(options.dy, SHIFT_RANGE, 0),
  };
}

export const NOTE_SOFT = "Your photo is small for this format, so the result may look soft. A sharper or closer photo gives a better result.";
export const NOTE_TIGHT =
  "Your photo is cropped close, so the background fills in at the edges. A photo with more space around your head and shoulders looks more natural.";
export const NOTE_TOP = "Your photo has little space above your head. Check the result, or use a photo with more space above.";
export const NOTE_ESTIMATED = "The top of your head was estimated. Check the head size and adjust if needed.";

export interface CropWindow {
  left: number;
  top: number;
  width: number;
  height: number;
  /** Output pixels per photo pixel. */
  k: number;
}

type HeadPlacement = Pick<PhotoAnalysis, "eyeY" | "centerX" | "chinY" | "crownY">;

/** Where the output's window lies in the photo, so that the head and eyes land in the bands. */
export function cropWindow(a: HeadPlacement, format: IdPhotoFormat, o: IdPhotoOptions): CropWindow {
  const W = format.widthPx;
  const H = format.heightPx;
  const h = Math.max(8, a.chinY - a.crownY);
  const t = ((format.head[0] + format.head[1]) / 2) * o.zoom;
  const k = (t * H) / h;
  let top: number;
  if (format.eyesFromTop) {
    const e = ((format.eyesFromTop[0] + format.eyesFromTop[1]) / 2) * H;
    top = a.eyeY - e / k;
    if ((a.crownY - top) * k < 0.03 * H) top = a.crownY - (0.03 * H) / k;
  } else {
    top = a.crownY - ((1 - t) * 0.42 * H) / k;
  }
  top -= (o.dy * H) / k;
  const left = a.centerX - W / 2 / k - (o.dx * W) / k;
  return { left, top, width: W / k, height: H / k, k };
}

export function compositionNotes(win: CropWindow, photoWidth: number, photoHeight: number, crownMeasured: boolean): string[] {
  const notes: string[] = [];
  if (win.k > 1.7) notes.push(NOTE_SOFT);
  const pastBottom = win.top + win.height - photoHeight > 0.04 * win.height;
  const pastLeft = -win.left > 0.04 * win.width;
  const pastRight = win.left + win.width - photoWidth > 0.04 * win.width;
  if (pastBottom || pastLeft || pastRight) notes.push(NOTE_TIGHT);
  if (-win.top > 0.02 * win.height) notes.push(NOTE_TOP);
  if (!crownMeasured) notes.push(NOTE_ESTIMATED);
  return notes;
}

const toHex = (v: number) => Math.round(v).toString(16).padStart(2, "0");

export function averageBackground(a: PhotoAnalysis): string {
  try {
    const { width, height, mask, mw, mh } = a;
    const pixels = context2d(a.canvas, true).getImageData(0, 0, width, height).data;
    const e = Math.max(2, Math.round(0.04 * Math.min(width, height)));
    const sum: [number, number, number] = [0, 0, 0];
    let n = 0;
    const take = (x: number, y: number) => {
      const cx = Math.min(mw - 1, Math.max(0, Math.floor((x / width) * mw)));
      const cy = Math.min(mh - 1, Math.max(0, Math.floor((y / height) * mh)));
      if (mask[cy * mw + cx]! >= 0.3) return;
      const i = (y * width + x) * 4;
      sum[0] += pixels[i]!;
      sum[1] += pixels[i + 1]!;
      sum[2] += pixels[i + 2]!;
      n++;
    };
    for (let y = 0; y < Math.min(e, height); y++) for (let x = 0; x < width; x++) take(x, y);
    for (let y = e; y < Math.round(height / 2); y++) {
      for (let x = 0; x < Math.min(e, width); x++) take(x, y);
      for (let x = Math.max(0, width - e); x < width; x++) take(x, y);
    }
    if (n === 0) return "#ffffff";
    return "#" + sum.map((s) => toHex(s / n)).join("");
  } catch {
    return "#ffffff";
  }
}

/** Window means over a (2r + 1) square clipped at the borders, from a summed-area table. */
export function boxMean(values: ArrayLike<number>, width: number, height: number, radius: number): Float64Array {
  const stride = width + 1;
  const table = new Float64Array(stride * (height + 1));
  for (let y = 0; y < height; y++) {
    let row = 0;
    for (let x = 0; x < width; x++) {
      row += values[y * width + x]!;
      table[(y + 1) * stride + x + 1] = table[y * stride + x + 1]! + row;
    }
  }
  const out = new Float64Array(width * height);
  for (let y = 0; y < height; y++) {
    const y0 = Math.max(0, y - radius);
    const y1 = Math.min(height, y + radius + 1);
    for (let x = 0; x < width; x++) {
      const x0 = Math.max(0, x - radius);
      const x1 = Math.min(width, x + radius + 1);
      const total = table[y1 * stride + x1]! - table[y0 * stride + x1]! - table[y1 * stride + x0]! + table[y0 * stride + x0]!;
      out[y * width + x] = total / ((y1 - y0) * (x1 - x0));
    }
  }
  return out;
}

/** The guided filter (He, Sun and Tang) of `input` with the colour guide's RGB (RGBA bytes). */
export function guidedFilter(
  guide: ArrayLike<number>,
  input: ArrayLike<number>,
  width: number,
  height: number,
  radius: number,
  epsilon: number,
): Float64Array {
  const n = width * height;
  const channel = (c: number) => {
    const v = new Float64Array(n);
    for (let i = 0; i < n; i++) v[i] = guide[i * 4 + c]! / 255;
    return v;
  };
  const I = [channel(0), channel(1), channel(2)] as const;
  const mean = (v: ArrayLike<number>) => boxMean(v, width, height, radius);
  const product = (a: ArrayLike<number>, b: ArrayLike<number>) => {
    const v = new Float64Array(n);
    for (let i = 0; i < n; i++) v[i] = a[i]! * b[i]!;
    return v;
  };
  const mI = I.map(mean);
  const mp = mean(input);
  const mIp = I.map((c) => mean(product(c, input)));
  const pairs = [[0, 0], [0, 1], [0, 2], [1, 1], [1, 2], [2, 2]] as const;
  const mII = pairs.map(([a, b]) => mean(product(I[a], I[b])));
  const aR = new Float64Array(n);
  const aG = new Float64Array(n);
  const aB = new Float64Array(n);
  const bb = new Float64Array(n);
  for (let i = 0; i < n; i++) {
    const m0 = mI[0]![i]!;
    const m1 = mI[1]![i]!;
    const m2 = mI[2]![i]!;
    const p = mp[i]!;
    const c0 = mIp[0]![i]! - m0 * p;
    const c1 = mIp[1]![i]! - m1 * p;
    const c2 = mIp[2]![i]! - m2 * p;
    const rr = mII[0]![i]! - m0 * m0 + epsilon;
    const rg = mII[1]![i]! - m0 * m1;
    const rb = mII[2]![i]! - m0 * m2;
    const gg = mII[3]![i]! - m1 * m1 + epsilon;
    const gb = mII[4]![i]! - m1 * m2;
    const bl = mII[5]![i]! - m2 * m2 + epsilon;
    // Inverse of the symmetric covariance by cofactors.
    const i00 = gg * bl - gb * gb;
    const i01 = gb * rb - rg * bl;
    const i02 = rg * gb - gg * rb;
    const i11 = rr * bl - rb * rb;
    const i12 = rb * rg - rr * gb;
    const i22 = rr * gg - rg * rg;
    const det = rr * i00 + rg * i01 + rb * i02;
    const a0 = (i00 * c0 + i01 * c1 + i02 * c2) / det;
    const a1 = (i01 * c0 + i11 * c1 + i12 * c2) / det;
    const a2 = (i02 * c0 + i12 * c1 + i22 * c2) / det;
    aR[i] = a0;
    aG[i] = a1;
    aB[i] = a2;
    bb[i] = p - (a0 * m0 + a1 * m1 + a2 * m2);
  }
  const maR = mean(aR);
  const maG = mean(aG);
  const maB = mean(aB);
  const mb = mean(bb);
  const q = new Float64Array(n);
  for (let i = 0; i < n; i++) q[i] = maR[i]! * I[0][i]! + maG[i]! * I[1][i]! + maB[i]! * I[2][i]! + mb[i]!;
  return q;
}

export function smoothstep(a: number, b: number, v: number): number {
  const s = Math.min(1, Math.max(0, (v - a) / (b - a)));
  return s * s * (3 - 2 * s);
}

export function composeIdPhoto(a: PhotoAnalysis, format: IdPhotoFormat, o: IdPhotoOptions): ComposedIdPhoto {
  const W = format.widthPx;
  const H = format.heightPx;
  const win = cropWindow(a, format, o);
  const notes = compositionNotes(win, a.width, a.height, a.crownMeasured);
  const canvas = createCanvas(W, H);
  const temporary: Surface[] = [];
  try {
    const out = context2d(canvas);
    out.fillStyle = o.background === "default" ? format.background : o.background === "keep" ? averageBackground(a) : o.background;
    out.fillRect(0, 0, W, H);

    const x0 = Math.max(0, win.left);
    const y0 = Math.max(0, win.top);
    const x1 = Math.min(a.width, win.left + win.width);
    const y1 = Math.min(a.height, win.top + win.height);
    if (x1 <= x0 || y1 <= y0) return { canvas, notes };
    const k = win.k;
    const place = [(x0 - win.left) * k, (y0 - win.top) * k, (x1 - x0) * k, (y1 - y0) * k] as const;
    if (o.background === "keep") {
      out.drawImage(a.canvas, x0, y0, x1 - x0, y1 - y0, ...place);
      return { canvas, notes };
    }

    const layer = createCanvas(W, H);
    temporary.push(layer);
    const layerContext = context2d(layer, true);
    layerContext.drawImage(a.canvas, x0, y0, x1 - x0, y1 - y0, ...place);

    const maskImage = createCanvas(a.mw, a.mh);
    temporary.push(maskImage);
    const maskContext = context2d(maskImage);
    const maskPixels = maskContext.createImageData(a.mw, a.mh);
    for (let i = 0; i < a.mw * a.mh; i++) {
      maskPixels.data[i * 4] = maskPixels.data[i * 4 + 1] = maskPixels.data[i * 4 + 2] = 255;
      maskPixels.data[i * 4 + 3] = Math.round(Math.min(1, Math.max(0, a.mask[i]!)) * 255);
    }
    maskContext.putImageData(maskPixels, 0, 0);
    const matte = createCanvas(W, H);
    temporary.push(matte);
    const matteContext = context2d(matte, true);
    const sx = a.mw / a.width;
    const sy = a.mh / a.height;
    matteContext.drawImage(maskImage, x0 * sx, y0 * sy, (x1 - x0) * sx, (y1 - y0) * sy, ...place);
    const matteAlpha = matteContext.getImageData(0, 0, W, H).data;
    const coarse = new Float64Array(W * H);
    for (let i = 0; i < W * H; i++) coarse[i] = matteAlpha[i * 4 + 3]! / 255;

    const photo = layerContext.getImageData(0, 0, W, H);
    const radius = Math.max(4, Math.round(Math.max(W, H) / 70));
    const refined = guidedFilter(photo.data, coarse, W, H, radius, 0.0004);
    for (let i = 0; i < W * H; i++) {
      if (photo.data[i * 4 + 3] === 0) continue;
      photo.data[i * 4 + 3] = Math.round(255 * smoothstep(0.4, 0.85, refined[i]!));
    }
    layerContext.putImageData(photo, 0, 0);
    out.drawImage(layer, 0, 0);
    return { canvas, notes };
  } catch (failure) {
    releaseCanvas(canvas);
    throw failure;
  } finally {
    temporary.forEach(releaseCanvas);
  }
}
