// Image to PDF's options: defaults, page order, page sizes and where each picture sits on its
// page. DOM-free.

import { MAX_CANVAS_PIXELS } from "../toolkit/canvas";

export type PageSizeChoice = "a4" | "letter" | "fit";
export type OrientationChoice = "auto" | "portrait" | "landscape";
export type MarginChoice = "none" | "small" | "large";

export interface ImageToPdfOptions {
  pageSize: PageSizeChoice;
  orientation: OrientationChoice;
  margin: MarginChoice;
  order: number[];
  password: string;
}

export const IMAGE_TO_PDF_DEFAULTS: Readonly<ImageToPdfOptions> = Object.freeze({
  pageSize: "a4",
  orientation: "auto",
  margin: "small",
  order: [],
  password: "",
});

export const MARGINS_PT: Readonly<Record<MarginChoice, number>> = { none: 0, small: 18, large: 36 };

import { PAPER_PT } from "../documents/paper";

export { PAPER_PT };

/** The long side of a page that fits its picture. */
export const FIT_LONG_SIDE_PT = 841.89;

/** The largest picture re-encoded at each quality level. */
export const MAX_PIXELS_BY_QUALITY: Readonly<Record<0 | 1 | 2, number>> = {
  0: MAX_CANVAS_PIXELS,
  1: 2480 * 3508,
  2: 1240 * 1754,
};

function choice<T extends string>(value: unknown, allowed: readonly T[], fallback: T): T {
  return allowed.includes(value as T) ? (value as T) : fallback;
}

/** The options with every missing or unknown value at its default. */
export function imageToPdfOptions(options: Record<string, unknown>): ImageToPdfOptions {
  return {
    pageSize: choice(options.pageSize, ["a4", "letter", "fit"], IMAGE_TO_PDF_DEFAULTS.pageSize),
    orientation: choice(options.orientation, ["auto", "portrait", "landscape"], IMAGE_TO_PDF_DEFAULTS.orientation),
    margin: choice(options.margin, ["none", "small", "large"], IMAGE_TO_PDF_DEFAULTS.margin),
    order: Array.isArray(options.order) ? (options.order as number[]) : [],
    password: typeof options.password === "string" ? options.password : "",
  };
}

export function marginPt(margin: unknown): number {
  return MARGINS_PT[choice(margin, ["none", "small", "large"], "small")];
}

/** The order when it names each of 0..count-1 exactly once; else the list order. */
export function normalizeOrder(order: unknown, count: number): number[] {
  if (Array.isArray(order) && order.length === count) {
    const seen = new Set<number>();
    const valid = order.every((v) => Number.isInteger(v) && v >= 0 && v < count && !seen.has(v) && (seen.add(v), true));
    if (valid) return [...(order as number[])];
  }
  return Array.from({ length: count }, (_, i) => i);
}

export interface SheetSize {
  width: number;
  height: number;
}

export function pageSizeFor(
  options: Pick<ImageToPdfOptions, "pageSize" | "orientation" | "margin">,
  imageWidth: number,
  imageHeight: number,
): SheetSize {
  const m = marginPt(options.margin);
  if (options.pageSize === "fit") {
    const k = FIT_LONG_SIDE_PT / Math.max(imageWidth, imageHeight);
    return { width: imageWidth * k + 2 * m, height: imageHeight * k + 2 * m };
  }
  const paper = options.pageSize === "letter" ? PAPER_PT.letter : PAPER_PT.a4;
  const landscape = options.orientation === "landscape" || (options.orientation !== "portrait" && imageWidth > imageHeight);
  return landscape ? { width: paper.height, height: paper.width } : { width: paper.width, height: paper.height };
}

export interface Placement {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The picture scaled to the space inside the margins (small pictures grow) and centred. */
export function placeImage(page: SheetSize, margin: number, imageWidth: number, imageHeight: number): Placement {
  const scale = Math.min((page.width - 2 * margin) / imageWidth, (page.height - 2 * margin) / imageHeight);
  const width = imageWidth * scale;
  const height = imageHeight * scale;
  return { x: (page.width - width) / 2, y: (page.height - height) / 2, width, height };
}

/**
 * The order after the chosen files changed: the files of the old order still chosen (each at its
 * new index), then the new files in list order. Files are matched by key, repeats one by one.
 */
export function orderAfterFilesChange(order: readonly number[], previousKeys: readonly string[], keys: readonly string[]): number[] {
  const free = new Map<string, number[]>();
  keys.forEach((key, index) => free.set(key, [...(free.get(key) ?? []), index]));
  const next: number[] = [];
  for (const old of normalizeOrder(order, previousKeys.length)) {
    const slot = free.get(previousKeys[old]!)?.shift();
    if (slot !== undefined) next.push(slot);
  }
  const placed = new Set(next);
  keys.forEach((_, index) => {
    if (!placed.has(index)) next.push(index);
  });
  return next;
}

/** The order after moving the item at position `from` to position `to`. */
export function moveInOrder(order: readonly number[], from: number, to: number): number[] {
  const next = [...order];
  if (from < 0 || from >= next.length || to < 0 || to >= next.length) return next;
  const [item] = next.splice(from, 1);
  next.splice(to, 0, item!);
  return next;
}
