// What the PDF reader's view keeps track of: the pages' sizes, the scrolling view, the place kept
// across layouts, the pages' texts and printing.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import type { TextContent, TextItem } from "pdfjs-dist/types/src/display/api";
import type { PdfDocument } from "../../documents/pdfjs";
import type { PageSize } from "../../documents/opened-pdf";
import { buildTextIndex, type TextIndex } from "./pdf-reader-find";
import { anchorOf, offsetOf, type Layout } from "./pdf-reader-layout";
import { printDocument } from "../pdf-printing";

const BACKGROUND_MEASURE_DELAY_MS = 500;
const PRINT_FAILED = "Printing couldn't start in this browser. Download the PDF and print it from your device.";

// Test builds only: an end-to-end test may hold the measuring until it has asked for a page.
function testHold(): Promise<unknown> | undefined {
  if (!__VORN_TEST_BUILD__) return undefined;
  return (globalThis as { __VORN_READER_MEASURE_HOLD__?: Promise<unknown> }).__VORN_READER_MEASURE_HOLD__;
}

/**
 * The sizes of every page: measured ones for a short document; for a long one, page 1's size
 * for all at first, replaced once, after the view shows, when any measured page differs.
 */
export function usePageSizes(doc: PdfDocument, count: number, first: readonly PageSize[]): PageSize[] {
  const [sizes, setSizes] = useState<PageSize[]>(() =>
    first.length >= count ? [...first] : Array.from({ length: count }, (_, i) => first[i] ?? first[0]!),
  );
  useEffect(() => {
    if (first.length >= count) return;
    let live = true;
    const assumed = first[0]!;
    void (async () => {
      // The first pages' renders go ahead of the measuring.
      await new Promise((resolve) => setTimeout(resolve, BACKGROUND_MEASURE_DELAY_MS));
      await testHold();
      const measured: PageSize[] = [...first];
      let differs = false;
      for (let n = measured.length + 1; n <= count && live; n++) {
        const v = (await doc.getPage(n)).getViewport({ scale: 1 });
        if (v.width !== assumed.w || v.height !== assumed.h) differs = true;
        measured.push({ w: v.width, h: v.height });
      }
      if (live && differs) setSizes(measured);
    })().catch(() => undefined);
    return () => {
      live = false;
    };
  }, [doc, count, first]);
  return sizes;
}

interface ViewState {
  top: number;
  left: number;
  height: number;
  width: number;
  scrollHeight: number;
}

/**
 * The scrolling view's size and offsets. Where the view stands is noted at every scroll of ours
 * or the user's: by the time a new layout is in place, the browser may already have cut the
 * scroll offset to a shorter content.
 */
export function useScrollView() {
  const scroller = useRef<HTMLDivElement | null>(null);
  const [view, setView] = useState<ViewState>({ top: 0, left: 0, height: 0, width: 0, scrollHeight: 0 });
  const place = useRef(0);
  const readView = useCallback(() => {
    const el = scroller.current;
    if (!el) return;
    place.current = el.scrollTop;
    setView({ top: el.scrollTop, left: el.scrollLeft, height: el.clientHeight, width: el.clientWidth, scrollHeight: el.scrollHeight });
  }, []);
  useLayoutEffect(() => {
    readView();
    const el = scroller.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => readView());
    observer.observe(el);
    return () => observer.disconnect();
  }, [readView]);
  const frame = useRef(0);
  const onScroll = () => {
    if (scroller.current) place.current = scroller.current.scrollTop;
    cancelAnimationFrame(frame.current);
    frame.current = requestAnimationFrame(readView);
  };
  return { scroller, view, place, readView, onScroll };
}

/** A new layout (zoom, measured sizes, the view's width) keeps the same place of the same page at the top of the view. */
export function usePlaceKeptAcrossLayouts(scroller: RefObject<HTMLDivElement | null>, layout: Layout, place: RefObject<number>, readView: () => void): void {
  const shown = useRef<Layout | null>(null);
  useLayoutEffect(() => {
    const el = scroller.current;
    const before = shown.current;
    shown.current = layout;
    if (!el || !before || before === layout) return;
    el.scrollTop = offsetOf(layout, anchorOf(before, place.current));
    readView();
  }, [layout, readView, scroller, place]);
}

/** Each page's text and its index, read once and shared by the text layers and find. */
export function usePageTexts(doc: PdfDocument): (page: number) => Promise<{ content: TextContent; index: TextIndex }> {
  const texts = useRef(new Map<number, Promise<{ content: TextContent; index: TextIndex }>>());
  return useCallback(
    (page: number) => {
      let entry = texts.current.get(page);
      if (!entry) {
        entry = doc.getPage(page).then(async (p) => {
          const content = await p.getTextContent();
          const items = content.items.filter((item): item is TextItem => "str" in item);
          return { content, index: buildTextIndex(items) };
        });
        entry.catch(() => texts.current.delete(page));
        texts.current.set(page, entry);
      }
      return entry;
    },
    [doc],
  );
}

/** Printing the document: one job at a time, its progress, cancelled on leaving. */
export function usePrinting(doc: PdfDocument, count: number, announce: (text: string) => void) {
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);
  const printJob = useRef<AbortController | null>(null);
  useEffect(() => () => printJob.current?.abort(), []);
  const start = async () => {
    if (printJob.current) return;
    const controller = new AbortController();
    printJob.current = controller;
    announce("Preparing the pages for printing.");
    setProgress({ done: 0, total: count });
    try {
      await printDocument(doc, controller.signal, (done, total) => setProgress({ done, total }));
    } catch (failure) {
      if (!controller.signal.aborted && (failure as { code?: string })?.code !== "cancelled") {
        console.warn("[pdf-reader] print", failure);
        announce(PRINT_FAILED);
      }
    } finally {
      printJob.current = null;
      setProgress(null);
    }
  };
  return { progress, start, cancel: () => printJob.current?.abort() };
}
