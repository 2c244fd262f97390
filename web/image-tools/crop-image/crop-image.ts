// Crop image: one rectangle of one picture, in the picture's format; the crop box rules that the
// editor's frame follows.

import type { ToolEngine } from "../../toolkit/contract";
import { fitPixels, MAX_CANVAS_PIXELS } from "../../toolkit/canvas";
import { fileKey } from "../../toolkit/names";
import type { Rect } from "../image-tools-common";
import { runImageTransform } from "../image-tools-transform";

export type { Rect };

export const CROP_DEFAULTS = { aspect: "free", rect: null, key: null } as const;

export interface CropAspect {
  value: string;
  label: string;
  ratio: number | null;
}

export const CROP_ASPECTS: readonly CropAspect[] = [
  { value: "free", label: "Free", ratio: null },
  { value: "1:1", label: "Square", ratio: 1 },
  { value: "4:3", label: "4:3", ratio: 4 / 3 },
  { value: "3:2", label: "3:2", ratio: 3 / 2 },
  { value: "16:9", label: "16:9", ratio: 16 / 9 },
  { value: "9:16", label: "9:16", ratio: 9 / 16 },
];

export type HandleMode = "nw" | "ne" | "sw" | "se" | "n" | "s" | "w" | "e";
export type DragMode = HandleMode | "move";

export const CROP_HANDLES: readonly { mode: HandleMode; label: string }[] = [
  { mode: "nw", label: "top left corner" },
  { mode: "ne", label: "top right corner" },
  { mode: "sw", label: "bottom left corner" },
  { mode: "se", label: "bottom right corner" },
  { mode: "n", label: "top edge" },
  { mode: "s", label: "bottom edge" },
  { mode: "w", label: "left edge" },
  { mode: "e", label: "right edge" },
];

export function aspectRatio(aspect: unknown): number | null {
  return CROP_ASPECTS.find((a) => a.value === aspect)?.ratio ?? null;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const isCorner = (mode: DragMode) => mode.length === 2;

export function clampRect(rect: Rect, width: number, height: number): Rect {
  const x = clamp(Math.round(rect.x), 0, width - 1);
  const y = clamp(Math.round(rect.y), 0, height - 1);
  return {
    x,
    y,
    width: clamp(Math.round(rect.width), 1, width - x),
    height: clamp(Math.round(rect.height), 1, height - y),
  };
}

export function initialCropRect(W: number, H: number, ratio: number | null): Rect {
  if (!ratio) return { x: 0, y: 0, width: W, height: H };
  let width = W;
  let height = W / ratio;
  if (height > H) {
    height = H;
    width = H * ratio;
  }
  return { x: (W - width) / 2, y: (H - height) / 2, width, height };
}

/** The smallest side a drag leaves: 2 % of the shorter picture side. */
/** Whether a stored value is a crop box: four finite numbers. */
export function isCropRect(value: unknown): value is Rect {
  const r = value as Rect | null;
  return !!r && [r.x, r.y, r.width, r.height].every((v) => typeof v === "number" && Number.isFinite(v));
}

/** The line under the photo: the crop's size in the photo's, and the size it is saved at when that is smaller. */
export function cropSizeText(rect: Rect, W: number, H: number): string {
  const w = Math.round(rect.width);
  const h = Math.round(rect.height);
  const fitted = fitPixels(w, h);
  const limit = w * h > MAX_CANVAS_PIXELS ? `, saved at ${fitted.width} x ${fitted.height} (your browser's limit)` : "";
  return `Crop: ${w} x ${h} px of ${W} x ${H}${limit}`;
}

export const minimumSide = (W: number, H: number): number => Math.max(1, Math.round(Math.min(W, H) * 0.02));

export function dragCropRect(start: Rect, mode: DragMode, dx: number, dy: number, ratio: number | null, W: number, H: number): Rect {
  if (mode === "move") {
    return { ...start, x: clamp(start.x + dx, 0, W - start.width), y: clamp(start.y + dy, 0, H - start.height) };
  }
  const m = minimumSide(W, H);
  let left = start.x;
  let top = start.y;
  let right = start.x + start.width;
  let bottom = start.y + start.height;
  if (!ratio || !isCorner(mode)) {
    if (mode.includes("w")) left = clamp(left + dx, 0, right - m);
    if (mode.includes("e")) right = clamp(right + dx, left + m, W);
    if (mode.includes("n")) top = clamp(top + dy, 0, bottom - m);
    if (mode.includes("s")) bottom = clamp(bottom + dy, top + m, H);
    return { x: left, y: top, width: right - left, height: bottom - top };
  }
  const east = mode.includes("e");
  const south = mode.includes("s");
  const fixedX = east ? left : right;
  const fixedY = south ? top : bottom;
  const byX = east ? right + dx - fixedX : fixedX - (left + dx);
  const byY = (south ? bottom + dy - fixedY : fixedY - (top + dy)) * ratio;
  let width = Math.abs(dx) >= Math.abs(dy) * ratio ? byX : byY;
  const roomX = east ? W - fixedX : fixedX;
  const roomY = (south ? H - fixedY : fixedY) * ratio;
  width = Math.min(width, roomX, roomY);
  width = Math.max(width, m, m * ratio);
  width = Math.min(width, roomX, roomY);
  const height = width / ratio;
  return { x: east ? fixedX : fixedX - width, y: south ? fixedY : fixedY - height, width, height };
}

/** The arrow-key step: 1 % of the shorter side, 10 % with Shift. */
export const keyStep = (W: number, H: number, shift: boolean): number =>
  Math.max(1, Math.round(Math.min(W, H) * (shift ? 0.1 : 0.01)));

const ARROWS: Readonly<Record<string, [number, number]>> = {
  ArrowLeft: [-1, 0],
  ArrowRight: [1, 0],
  ArrowUp: [0, -1],
  ArrowDown: [0, 1],
};

/** The rectangle after an arrow key on the frame ("move") or a handle; undefined for other keys. */
export function keyCropRect(
  rect: Rect,
  mode: DragMode,
  key: string,
  shift: boolean,
  ratio: number | null,
  W: number,
  H: number,
): Rect | undefined {
  const arrow = ARROWS[key];
  if (!arrow) return undefined;
  const s = keyStep(W, H, shift);
  let dx = arrow[0] * s;
  let dy = arrow[1] * s;
  if (ratio && isCorner(mode)) {
    const sx = mode.includes("e") ? 1 : -1;
    const sy = mode.includes("s") ? 1 : -1;
    // A key pointing away from the fixed corner grows the frame; towards it, shrinks it.
    const grow = arrow[0] !== 0 ? arrow[0] * sx * s : arrow[1] * sy * s * ratio;
    dx = sx * grow;
    dy = (sy * grow) / ratio;
  }
  return dragCropRect(rect, mode, dx, dy, ratio, W, H);
}

function isRect(value: unknown): value is Rect {
  const r = value as Rect | null;
  return !!r && [r.x, r.y, r.width, r.height].every((v) => typeof v === "number" && Number.isFinite(v));
}

const engine: ToolEngine = {
  run: (context) =>
    runImageTransform(context, {
      steps: { draw: 0.3, encode: 0.6 },
      pieces: ({ file, image }) => {
        const { rect, key } = context.options;
        const chosen = isRect(rect) && key === fileKey(file) ? rect : { x: 0, y: 0, width: image.width, height: image.height };
        const area = clampRect(chosen, image.width, image.height);
        const size = fitPixels(area.width, area.height);
        return [{ suffix: "cropped", draw: { kind: "crop", rect: area, width: size.width, height: size.height } }];
      },
    }),
};

export default engine;
