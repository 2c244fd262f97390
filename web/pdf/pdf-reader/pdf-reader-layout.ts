// The PDF reader's arithmetic, DOM-free: zoom steps and the fit scale, where each page sits and
// which pages are near the view.

import type { PageSize } from "../../documents/opened-pdf";

/** CSS pixels per point at 100 %: the page at its printed size. */
export const CSS_PER_POINT = 96 / 72;
export const VIEWER_ZOOM_STEPS: readonly number[] = [0.25, 0.33, 0.5, 0.67, 0.75, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2, 2.5, 3, 4];
export type Zoom = "fit" | number;

export const PAGE_PADDING = 12;
export const PAGE_GAP = 12;
export const MAX_ACTIVE_PAGES = 25;
/** Documents longer than this are shown before all pages are measured. */
export const MEASURE_FIRST_LIMIT = 400;

/** Pages measured before the view shows: all of a short document, the first of a long one. */
export function measuredFirst(count: number): number {
  return count <= MEASURE_FIRST_LIMIT ? count : 1;
}
const LETTER_WIDTH = 612;

export function fitScale(viewWidth: number | undefined, sizes: readonly PageSize[]): number {
  if (!viewWidth) return CSS_PER_POINT;
  const widest = sizes.length === 0 ? LETTER_WIDTH : Math.max(...sizes.map((s) => s.w));
  return Math.max(0.1, (viewWidth - 2 * PAGE_PADDING) / widest);
}

export function zoomScale(zoom: Zoom, viewWidth: number | undefined, sizes: readonly PageSize[]): number {
  return zoom === "fit" ? fitScale(viewWidth, sizes) : zoom * CSS_PER_POINT;
}

export function zoomPercent(scale: number): number {
  return Math.round((scale / CSS_PER_POINT) * 100);
}

/** The next step above the current scale (by more than 0.001), else the largest. */
export function zoomIn(scale: number): number {
  const current = scale / CSS_PER_POINT;
  return VIEWER_ZOOM_STEPS.find((step) => step > current + 0.001) ?? VIEWER_ZOOM_STEPS.at(-1)!;
}

export function zoomOut(scale: number): number {
  const current = scale / CSS_PER_POINT;
  return [...VIEWER_ZOOM_STEPS].reverse().find((step) => step < current - 0.001) ?? VIEWER_ZOOM_STEPS[0]!;
}

export function canZoomIn(scale: number): boolean {
  return scale / CSS_PER_POINT < VIEWER_ZOOM_STEPS.at(-1)! - 0.001;
}

export function canZoomOut(scale: number): boolean {
  return scale / CSS_PER_POINT > VIEWER_ZOOM_STEPS[0]! + 0.001;
}

export interface Layout {
  tops: number[];
  heights: number[];
  widths: number[];
  total: number;
  widest: number;
}

export function layoutPages(sizes: readonly PageSize[], scale: number): Layout {
  const tops: number[] = [];
  const heights: number[] = [];
  const widths: number[] = [];
  let y = PAGE_PADDING;
  let widest = 0;
  for (const size of sizes) {
    const h = Math.floor(size.h * scale);
    const w = Math.floor(size.w * scale);
    tops.push(y);
    heights.push(h);
    widths.push(w);
    widest = Math.max(widest, w);
    y += h + PAGE_GAP;
  }
  const total = sizes.length === 0 ? 2 * PAGE_PADDING : y - PAGE_GAP + PAGE_PADDING;
  return { tops, heights, widths, total, widest: widest + 2 * PAGE_PADDING };
}

/** The 0-based page whose top is the last one at or above the offset. */
export function pageIndexAt(layout: Layout, offset: number): number {
  let lo = 0;
  let hi = layout.tops.length - 1;
  if (hi < 0) return 0;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (layout.tops[mid]! <= offset) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

export interface ScrollView {
  top: number;
  height: number;
  scrollHeight: number;
}

/** The 1-based current page: the page at a third of the view, the last one at the very bottom. */
export function currentPage(layout: Layout, view: ScrollView): number {
  const count = layout.tops.length;
  if (count === 0) return 1;
  if (view.top > 0 && view.top + view.height >= view.scrollHeight - 4) return count;
  return pageIndexAt(layout, view.top + view.height / 3) + 1;
}

/** 0-based first and last pages to render: a view above to two views below, at most 25. */
export function activeRange(layout: Layout, view: ScrollView): { first: number; last: number } {
  const first = pageIndexAt(layout, view.top - view.height);
  const last = Math.min(pageIndexAt(layout, view.top + 2 * view.height), first + MAX_ACTIVE_PAGES - 1);
  return { first, last };
}

/** Where the view stands, as a page and how far into it, so that a new layout can keep it. */
export function anchorOf(layout: Layout, top: number): { index: number; fraction: number } {
  const index = pageIndexAt(layout, top);
  const height = layout.heights[index] ?? 1;
  return { index, fraction: height > 0 ? (top - (layout.tops[index] ?? 0)) / height : 0 };
}

export function offsetOf(layout: Layout, anchor: { index: number; fraction: number }): number {
  return (layout.tops[anchor.index] ?? 0) + anchor.fraction * (layout.heights[anchor.index] ?? 0);
}
