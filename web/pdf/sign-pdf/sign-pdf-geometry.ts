// Sign PDF's on-screen geometry: how far the page view zooms, and where a dragged, resized, turned
// or keyed box lands on the shown page. Boxes are in page fractions, pointer travel in CSS pixels.

import { clampBox, MIN_BOX_H, MIN_BOX_W, resizeKeepingCorner, scaledSize, SIGN_ZOOM_STEPS, type PlacementBox } from "../pdf-tools-sign";
import type { PageSize } from "../../documents/opened-pdf";

/** A page's size in points. */
/** The shown page's size in CSS pixels. */
export interface PageView {
  width: number;
  height: number;
}

export interface ZoomLimits {
  /** The scale at which the page fills the available width. */
  fit: number;
  min: number;
  max: number;
}

/** From half size (or less, to fit) up to four times (or more, to fit); 0 before the width is known. */
export function zoomLimits(available: number, pageWidth: number): ZoomLimits {
  const fit = available > 0 ? available / pageWidth : 0;
  return { fit, min: Math.min(0.5, fit), max: Math.max(4, fit) };
}

/** The next zoom step up or down from the scale, or the limit past the last step. */
export function zoomStep(scale: number, direction: 1 | -1, limits: ZoomLimits): number {
  if (direction > 0) return SIGN_ZOOM_STEPS.find((s) => s > scale + 1e-6) ?? limits.max;
  return SIGN_ZOOM_STEPS.filter((s) => s < scale - 1e-6).at(-1) ?? limits.min;
}

// Per wheel delta mode: pixels, lines, pages.
const WHEEL_K = [0.0025, 0.05, 1];

/** The scale after a zooming wheel turn; one flick of a fast wheel moves at most a bounded amount. */
export function wheelZoom(scale: number, deltaY: number, deltaMode: number): number {
  const delta = Math.max(-200, Math.min(200, deltaY));
  return scale * Math.exp(-delta * (WHEEL_K[deltaMode] ?? WHEEL_K[0]!));
}

/** The page picture's render scale: sharp at 1.5 times the shown width, at most 4 megapixels. */
export function pictureScale(available: number, pixelRatio: number, pageW: number, pageH: number): number {
  return Math.min((Math.max(available, 320) * pixelRatio * 1.5) / pageW, Math.sqrt(4_000_000 / (pageW * pageH)));
}

/** How a box sits on the shown page. */
export interface BoxFrame {
  view: PageView;
  /** The page's width over its height. */
  pageAspect: number;
  angle: number;
  /** The width over height its content keeps while resizing, if it keeps one. */
  aspect?: number;
}

const inPage = (box: PlacementBox, frame: BoxFrame) => clampBox(box, frame.angle, frame.pageAspect);

/** The box grown (or shrunk) by a factor, its top-left corner where it was. */
export function scaledBox(from: PlacementBox, factor: number, frame: BoxFrame): PlacementBox {
  const { view, angle } = frame;
  const next = scaledSize(from.w * view.width, from.h * view.height, factor, view.width, view.height, frame.aspect);
  return inPage(resizeKeepingCorner(from, angle, next.w, next.h, view.width, view.height), frame);
}

export function movedBox(from: PlacementBox, dx: number, dy: number, frame: BoxFrame): PlacementBox {
  return inPage({ ...from, x: from.x + dx / frame.view.width, y: from.y + dy / frame.view.height }, frame);
}

/**
 * The box after its corner was dragged: stretched to follow the pointer on both axes, or scaled
 * by how far the pointer went along the box's diagonal.
 */
export function resizedBox(from: PlacementBox, dx: number, dy: number, stretch: boolean, frame: BoxFrame): PlacementBox {
  const { view, angle } = frame;
  // The travel along the box's own, turned, sides.
  const a = (-angle * Math.PI) / 180;
  const mx = dx * Math.cos(a) - dy * Math.sin(a);
  const my = dx * Math.sin(a) + dy * Math.cos(a);
  const w = from.w * view.width;
  const h = from.h * view.height;
  if (stretch) {
    const nw = Math.min(view.width, Math.max(MIN_BOX_W * view.width, w + mx));
    const nh = Math.min(view.height, Math.max(MIN_BOX_H * view.height, h + my));
    return inPage(resizeKeepingCorner(from, angle, nw, nh, view.width, view.height), frame);
  }
  return scaledBox(from, 1 + (mx * w + my * h) / (w * w + h * h), frame);
}

/** The turn, in whole degrees (or steps of 15 when snapping), that puts the handle above the centre under the pointer. */
export function pointerAngle(centre: { x: number; y: number }, pointer: { x: number; y: number }, snap: boolean): number {
  const degrees = (Math.atan2(pointer.y - centre.y, pointer.x - centre.x) * 180) / Math.PI + 90;
  return snap ? Math.round(degrees / 15) * 15 : Math.round(degrees);
}

/**
 * What a key does to a focused box: arrows move it 1 point (10 with Shift), plus and minus resize
 * it, square brackets turn it 1 degree (15 with Shift) where it turns; null for any other key.
 */
export function keyedBox(
  box: PlacementBox,
  key: string,
  shift: boolean,
  page: PageSize,
  frame: BoxFrame,
  turns: boolean,
): { box?: PlacementBox; angle?: number } | null {
  const points = shift ? 10 : 1;
  const degrees = shift ? 15 : 1;
  switch (key) {
    case "ArrowLeft": return { box: inPage({ ...box, x: box.x - points / page.w }, frame) };
    case "ArrowRight": return { box: inPage({ ...box, x: box.x + points / page.w }, frame) };
    case "ArrowUp": return { box: inPage({ ...box, y: box.y - points / page.h }, frame) };
    case "ArrowDown": return { box: inPage({ ...box, y: box.y + points / page.h }, frame) };
    case "+": case "=": return { box: scaledBox(box, 1.05, frame) };
    case "-": case "_": return { box: scaledBox(box, 1 / 1.05, frame) };
    case "[": case "{": return turns ? { angle: frame.angle - degrees } : null;
    case "]": case "}": return turns ? { angle: frame.angle + degrees } : null;
    default: return null;
  }
}
