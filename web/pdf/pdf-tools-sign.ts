// Drawing helpers shared by Sign PDF's editor and engine: typed text to a picture, trimming a
// drawing to its ink, and the geometry between the page as shown and the PDF's user space.
// The arithmetic is DOM-free; only the canvas helpers need a document.

import type { PDFImage, PDFPage, Rotation } from "@cantoo/pdf-lib";

export interface SignatureImage {
  /** A PNG data URL with a transparent background. */
  png: string;
  /** Width / height of the trimmed picture. */
  aspect: number;
}

/** Fractions of the displayed page (after its own rotation), origin at the displayed top-left. */
export interface PlacementBox {
  x: number;
  y: number;
  w: number;
  h: number;
}

export const INK_COLORS = [
  { value: "#111827", label: "Black" },
  { value: "#1d3fbf", label: "Blue" },
] as const;

export const SIGNATURE_PAD_HEIGHT = 170;
export const SIGN_ZOOM_STEPS = [0.5, 0.75, 1, 1.25, 1.5, 2, 3, 4] as const;
export const MAX_TYPED_LENGTH = 60;
export const DATE_COLOR = "#1a1f2e";
export const MIN_BOX_W = 0.04;
export const MIN_BOX_H = 0.005;

const SERIF_FALLBACK = "Georgia, 'Times New Roman', serif";
const SANS_FALLBACK = "-apple-system, 'Segoe UI', Roboto, Helvetica, Arial, sans-serif";

function fontStack(property: string, fallback: string): string {
  if (typeof document === "undefined" || !document.documentElement) return fallback;
  const value = getComputedStyle(document.documentElement).getPropertyValue(property).trim();
  return value === "" ? fallback : `${value}, ${fallback}`;
}

export function serifFontStack(): string {
  return fontStack("--font-newsreader", SERIF_FALLBACK);
}

export function sansFontStack(): string {
  return fontStack("--font-manrope", SANS_FALLBACK);
}

// ---- angles and boxes -------------------------------------------------------------------------

const tenth = (value: number) => Math.round(value * 10) / 10;

export function normalizeAngle(angle: unknown): number {
  if (typeof angle !== "number" || !Number.isFinite(angle)) return 0;
  if (angle >= -180 && angle <= 180) return tenth(angle) + 0;
  let reduced = ((angle % 360) + 360) % 360;
  if (reduced > 180) reduced -= 360;
  return tenth(reduced) + 0;
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));
const finite = (value: unknown, fallback: number) => (typeof value === "number" && Number.isFinite(value) ? value : fallback);

/**
 * Keeps a box's size within the page and its turned outline on the page. `aspect` is the
 * displayed page's width / height.
 */
export function clampBox(box: PlacementBox, angle = 0, aspect = 1): PlacementBox {
  const ratio = aspect > 0 && Number.isFinite(aspect) ? aspect : 1;
  const w = clamp(finite(box.w, MIN_BOX_W), MIN_BOX_W, 1);
  const h = clamp(finite(box.h, MIN_BOX_H), MIN_BOX_H, 1);
  const radians = (finite(angle, 0) * Math.PI) / 180;
  const c = Math.abs(Math.cos(radians));
  const s = Math.abs(Math.sin(radians));
  const hx = (c * w + (s * h) / ratio) / 2;
  const hy = (s * w * ratio + c * h) / 2;
  const keep = (centre: number, half: number) =>
    half <= 0.5 ? clamp(centre, half, 1 - half) : clamp(centre, 1 - half, half);
  const cx = keep(finite(box.x, 0) + w / 2, hx);
  const cy = keep(finite(box.y, 0) + h / 2, hy);
  return { x: cx - w / 2, y: cy - h / 2, w, h };
}

/** True when any field of the two boxes differs by more than 0.0001. */
export function boxMoved(a: PlacementBox | null | undefined, b: PlacementBox): boolean {
  if (!a) return true;
  return (["x", "y", "w", "h"] as const).some((key) => Math.abs(a[key] - b[key]) > 0.0001);
}

/** The box that shows a signature of `aspect` at width `w` with its proportions on the page. */
export function fittedBox(previous: PlacementBox | null | undefined, aspect: number, page: { w: number; h: number }, angle = 0): PlacementBox {
  const w = previous ? previous.w : 0.3;
  const h = (w * page.w) / (aspect * page.h);
  const start = previous ?? { x: 0.62, y: 0.78, w, h };
  return clampBox({ x: start.x, y: start.y, w, h }, angle, page.w / page.h);
}

/**
 * A box resized to `w` × `h` (CSS px) keeping its turned top-left corner where it was, in page
 * fractions. The page is `pw` × `ph` CSS px.
 */
export function resizeKeepingCorner(box: PlacementBox, angle: number, w: number, h: number, pw: number, ph: number): PlacementBox {
  const a = (angle * Math.PI) / 180;
  const cos = Math.cos(a);
  const sin = Math.sin(a);
  const turn = (x: number, y: number) => ({ x: x * cos - y * sin, y: x * sin + y * cos });
  const ow = box.w * pw;
  const oh = box.h * ph;
  const centre = { x: (box.x + box.w / 2) * pw, y: (box.y + box.h / 2) * ph };
  const corner = turn(-ow / 2, -oh / 2);
  const cornerAt = { x: centre.x + corner.x, y: centre.y + corner.y };
  const next = turn(-w / 2, -h / 2);
  const nc = { x: cornerAt.x - next.x, y: cornerAt.y - next.y };
  return { x: (nc.x - w / 2) / pw, y: (nc.y - h / 2) / ph, w: w / pw, h: h / ph };
}

/** The size after scaling by `factor`, within the page, keeping the picture's proportions. */
export function scaledSize(w: number, h: number, factor: number, pw: number, ph: number, aspect?: number): { w: number; h: number } {
  let f = factor;
  f = Math.max(f, (MIN_BOX_W * pw) / w);
  f = Math.min(f, pw / w, ph / h);
  let nw = w * f;
  let nh = h * f;
  if (aspect) {
    nh = Math.min(nw / aspect, ph);
    nw = nh * aspect;
  }
  return { w: nw, h: nh };
}

export function isPlacementBox(value: unknown): value is PlacementBox {
  if (typeof value !== "object" || value === null) return false;
  const box = value as Record<string, unknown>;
  return ["x", "y", "w", "h"].every((key) => typeof box[key] === "number" && Number.isFinite(box[key]));
}

export function isSignatureImage(value: unknown): value is SignatureImage {
  if (typeof value !== "object" || value === null) return false;
  const image = value as Record<string, unknown>;
  return typeof image.png === "string" && image.png.startsWith("data:image/png") &&
    typeof image.aspect === "number" && image.aspect > 0 && Number.isFinite(image.aspect);
}

// ---- the page as shown and as stored ------------------------------------------------------------

export interface PdfRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The crop box within the media box when that leaves an area, else the media box. */
export function intersectBoxes(crop: PdfRect, media: PdfRect): PdfRect {
  const x0 = Math.max(crop.x, media.x);
  const y0 = Math.max(crop.y, media.y);
  const x1 = Math.min(crop.x + crop.width, media.x + media.width);
  const y1 = Math.min(crop.y + crop.height, media.y + media.height);
  if (x1 - x0 > 0 && y1 - y0 > 0) return { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
  return { ...media };
}

export function visibleBox(page: PDFPage): PdfRect {
  return intersectBoxes(page.getCropBox(), page.getMediaBox());
}

export function pageRotation(angle: number): number {
  const r = Math.round(finite(angle, 0)) % 360;
  return r < 0 ? r + 360 : r;
}

export interface DisplayedSize {
  width: number;
  height: number;
  rotation: number;
}

export function displayedSize(visible: PdfRect, rotationAngle: number): DisplayedSize {
  const rotation = pageRotation(rotationAngle);
  const turned = rotation === 90 || rotation === 270;
  return { width: turned ? visible.height : visible.width, height: turned ? visible.width : visible.height, rotation };
}

export function displayedPageSize(page: PDFPage): DisplayedSize {
  return displayedSize(visibleBox(page), page.getRotation().angle);
}

/** A displayed point (fractions from the displayed top-left) in PDF user space. */
export function displayedToPdf(visible: PdfRect, rotation: number, fx: number, fy: number): { x: number; y: number } {
  const { x: x0, y: y0, width: W, height: H } = visible;
  switch (rotation) {
    case 90:
      return { x: x0 + fy * W, y: y0 + fx * H };
    case 180:
      return { x: x0 + (1 - fx) * W, y: y0 + fy * H };
    case 270:
      return { x: x0 + (1 - fy) * W, y: y0 + (1 - fx) * H };
    default:
      return { x: x0 + fx * W, y: y0 + (1 - fy) * H };
  }
}

export interface ImagePlacement {
  x: number;
  y: number;
  width: number;
  height: number;
  /** Counter-clockwise degrees in PDF space. */
  angle: number;
}

/** Where an image drawn into `box` goes: origin, size and turn, centred on the box's centre. */
export function placeInBox(visible: PdfRect, rotationAngle: number, box: PlacementBox, extraAngle = 0): ImagePlacement {
  const shown = displayedSize(visible, rotationAngle);
  const m = box.w * shown.width;
  const h = box.h * shown.height;
  const angle = shown.rotation - normalizeAngle(extraAngle);
  const centre = displayedToPdf(visible, shown.rotation, box.x + box.w / 2, box.y + box.h / 2);
  const a = (angle * Math.PI) / 180;
  const cos = Math.cos(a);
  const sin = Math.sin(a);
  return {
    x: centre.x - (cos * m - sin * h) / 2,
    y: centre.y - (sin * m + cos * h) / 2,
    width: m,
    height: h,
    angle,
  };
}

export function drawImageInBox(
  page: PDFPage,
  image: PDFImage,
  box: PlacementBox,
  degrees: (angle: number) => Rotation,
  extraAngle = 0,
): void {
  const placed = placeInBox(visibleBox(page), page.getRotation().angle, box, extraAngle);
  page.drawImage(image, { x: placed.x, y: placed.y, width: placed.width, height: placed.height, rotate: degrees(placed.angle) });
}

/** The pixel height the date line is rendered at: 4 pixels per point of box height, 48 to 400. */
export function dateHeightPx(boxH: number, pageHeightPt: number): number {
  return Math.max(48, Math.min(400, Math.round(boxH * pageHeightPt * 4)));
}

// ---- pictures -----------------------------------------------------------------------------------

export function dataUrlToBytes(url: string): Uint8Array {
  const text = url.slice(url.indexOf(",") + 1);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export interface PixelRect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/**
 * The bounds of the pixels whose alpha is above 8, grown by `padding` (left and right only when
 * not trimming vertically, which keeps the full height) and clipped to the picture; null when none.
 */
export function inkBounds(rgba: Uint8ClampedArray | Uint8Array, width: number, height: number, padding = 4, vertical = true): PixelRect | null {
  let left = width;
  let right = -1;
  let top = height;
  let bottom = -1;
  for (let y = 0; y < height; y++) {
    const row = y * width * 4;
    for (let x = 0; x < width; x++) {
      if (rgba[row + x * 4 + 3]! > 8) {
        if (x < left) left = x;
        if (x > right) right = x;
        if (y < top) top = y;
        if (y > bottom) bottom = y;
      }
    }
  }
  if (right < 0) return null;
  const x0 = Math.max(0, left - padding);
  const x1 = Math.min(width, right + 1 + padding);
  const y0 = vertical ? Math.max(0, top - padding) : 0;
  const y1 = vertical ? Math.min(height, bottom + 1 + padding) : height;
  return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
}

function newCanvas(width: number, height: number): HTMLCanvasElement {
  const canvas = document.createElement("canvas");
  canvas.width = Math.max(1, width);
  canvas.height = Math.max(1, height);
  return canvas;
}

export function releaseCanvas(canvas: HTMLCanvasElement | null | undefined): void {
  if (canvas) canvas.width = canvas.height = 0;
}

/** The canvas cut to its ink (see `inkBounds`) on a new canvas; null when it has none. */
export function trimCanvas(canvas: HTMLCanvasElement, padding = 4, vertical = true): HTMLCanvasElement | null {
  if (canvas.width === 0 || canvas.height === 0) return null;
  const context = canvas.getContext("2d", { willReadFrequently: true });
  if (!context) return null;
  const { data } = context.getImageData(0, 0, canvas.width, canvas.height);
  const bounds = inkBounds(data, canvas.width, canvas.height, padding, vertical);
  if (!bounds) return null;
  const out = newCanvas(bounds.w, bounds.h);
  out.getContext("2d")?.drawImage(canvas, bounds.x, bounds.y, bounds.w, bounds.h, 0, 0, bounds.w, bounds.h);
  return out;
}

export interface TextImageOptions {
  heightPx: number;
  family: string;
  weight?: number;
  italic?: boolean;
  color: string;
  lineBox?: boolean;
}

export async function renderTextImage(text: string, options: TextImageOptions): Promise<SignatureImage | null> {
  if (text.trim() === "") return null;
  const { heightPx, family, weight = 400, italic = false, color, lineBox = false } = options;
  const size = Math.round(heightPx * 0.7);
  const font = `${italic ? "italic " : ""}${weight} ${size}px ${family}`;
  try {
    await document.fonts.load(font, text);
  } catch {
    // The fallback face draws it.
  }
  const measure = newCanvas(1, 1);
  const measured = measure.getContext("2d");
  if (!measured) return null;
  measured.font = font;
  const textWidth = measured.measureText(text).width;
  releaseCanvas(measure);
  const canvas = newCanvas(Math.min(Math.ceil(textWidth + size * 1.2), 4096), Math.ceil(heightPx * (lineBox ? 1 : 1.2)));
  let trimmed: HTMLCanvasElement | null = null;
  try {
    const context = canvas.getContext("2d");
    if (!context) return null;
    context.font = font;
    context.fillStyle = color;
    context.textBaseline = "middle";
    context.fillText(text, size * 0.6, canvas.height / 2);
    trimmed = lineBox ? trimCanvas(canvas, 0, false) : trimCanvas(canvas, 2, true);
    const picture = trimmed ?? canvas;
    return { png: picture.toDataURL("image/png"), aspect: picture.width / picture.height };
  } finally {
    releaseCanvas(trimmed);
    releaseCanvas(canvas);
  }
}

/** Today's date as "16 December 2026" in the user's way of writing it, or YYYY-MM-DD. */
export function todayText(now: Date = new Date(), locale?: string): string {
  try {
    return new Intl.DateTimeFormat(locale, { day: "numeric", month: "long", year: "numeric" }).format(now);
  } catch {
    const two = (n: number) => String(n).padStart(2, "0");
    return `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
  }
}

export interface DateLine {
  on: boolean;
  text: string;
  box: PlacementBox;
}

export const DATE_BOX: PlacementBox = { x: 0.6, y: 0.9, w: 0.2, h: 0.022 };

export function defaultDate(now?: Date): DateLine {
  return { on: false, text: todayText(now), box: { ...DATE_BOX } };
}
