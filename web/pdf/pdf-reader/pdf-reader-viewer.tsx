// The PDF reader's view: scrolling, zoomable pages with selectable text, the find bar, page
// navigation and the print button. Only the pages near the view are rendered.

import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type ReactElement, type RefObject } from "react";
import { ChevronDown, ChevronLeft, ChevronRight, ChevronUp, Printer, Search, X, ZoomIn, ZoomOut } from "lucide-react";
import type { TextContent, TextItem } from "pdfjs-dist/types/src/display/api";
import { fitPixels, releaseCanvas } from "../../toolkit/canvas";
import { PdfPasswordForm } from "../../documents/pdf-password-form";
import { buildTextIndex, itemMarks, usePdfFind, type Match, type PdfFind, type TextIndex } from "./pdf-reader-find";
import { loadPdfjs, renderPage, type PdfDocument } from "../../documents/pdfjs";
import { useOpenedPdf } from "../../documents/opened-pdf";
import {
  activeRange,
  anchorOf,
  canZoomIn,
  canZoomOut,
  currentPage,
  layoutPages,
  measuredFirst,
  offsetOf,
  PAGE_PADDING,
  zoomIn,
  zoomOut,
  zoomPercent,
  zoomScale,
  type Layout,
  type Zoom,
} from "./pdf-reader-layout";
import { pagesWord } from "../pdf-tools-common";
import { printDocument } from "../pdf-printing";
import type { PageSize } from "../../documents/opened-pdf";

const PAGE_PIXELS = 6_000_000;
const BACKGROUND_MEASURE_DELAY_MS = 500;
const UNREADABLE = "We couldn't open this PDF. Check that it opens on your device, then try again.";
const PRINT_FAILED = "Printing couldn't start in this browser. Download the PDF and print it from your device.";

// ---- one page --------------------------------------------------------------------------------

interface PageViewProps {
  doc: PdfDocument;
  number: number;
  top: number;
  width: number;
  height: number;
  scale: number;
  active: boolean;
  textOf: (page: number) => Promise<{ content: TextContent; index: TextIndex }>;
  matches: readonly Match[];
  current: Match | undefined;
  onCurrentShown: (element: HTMLElement) => void;
}

interface TextLayerState {
  divs: HTMLElement[];
  strings: string[];
  index: TextIndex;
  marked: Set<number>;
}

function highlight(layer: TextLayerState, matches: readonly Match[], current: Match | undefined): HTMLElement | undefined {
  for (const i of layer.marked) layer.divs[i]!.textContent = layer.strings[i]!;
  layer.marked.clear();
  let shown: HTMLElement | undefined;
  if (matches.length === 0) return undefined;
  for (let i = 0; i < layer.divs.length; i++) {
    const marks = itemMarks(layer.index, i, matches, current);
    if (marks.length === 0) continue;
    const div = layer.divs[i]!;
    const text = layer.strings[i]!;
    div.textContent = "";
    let at = 0;
    for (const mark of marks) {
      if (mark.from > at) div.append(text.slice(at, mark.from));
      const element = document.createElement("mark");
      element.className = mark.current ? "vorn-hl vorn-hl-cur" : "vorn-hl";
      element.textContent = text.slice(Math.max(at, mark.from), mark.to);
      div.append(element);
      if (mark.current) shown ??= element;
      at = Math.max(at, mark.to);
    }
    if (at < text.length) div.append(text.slice(at));
    layer.marked.add(i);
  }
  return shown;
}

function PageView(props: PageViewProps): ReactElement {
  const { doc, number, top, width, height, scale, active, textOf, matches, current, onCurrentShown } = props;
  const surface = useRef<HTMLDivElement | null>(null);
  const layer = useRef<TextLayerState | null>(null);
  const [drawn, setDrawn] = useState(false);
  const marks = useRef({ matches, current, onCurrentShown });
  marks.current = { matches, current, onCurrentShown };

  const applyMarks = useCallback(() => {
    if (!layer.current) return;
    const shown = highlight(layer.current, marks.current.matches, marks.current.current);
    if (shown) marks.current.onCurrentShown(shown);
  }, []);

  useEffect(() => {
    const box = surface.current;
    if (!box) return;
    const clear = () => {
      for (const canvas of box.querySelectorAll("canvas")) releaseCanvas(canvas);
      box.querySelectorAll(".vorn-pdf-canvas, .textLayer").forEach((element) => element.remove());
      layer.current = null;
      setDrawn(false);
    };
    if (!active) {
      clear();
      return;
    }
    const controller = new AbortController();
    const { signal } = controller;
    let textLayer: { cancel(): void } | undefined;
    (async () => {
      const page = await doc.getPage(number);
      const ratio = Math.min(globalThis.devicePixelRatio || 1, 3);
      const base = page.getViewport({ scale: 1 });
      const fit = fitPixels(base.width * scale * ratio, base.height * scale * ratio, PAGE_PIXELS);
      const { canvas } = await renderPage(page, { scale: scale * ratio * fit.scale, maxPixels: PAGE_PIXELS, signal });
      if (signal.aborted) {
        releaseCanvas(canvas);
        return;
      }
      canvas.className = "vorn-pdf-canvas";
      for (const old of box.querySelectorAll("canvas")) {
        releaseCanvas(old);
        old.remove();
      }
      box.prepend(canvas);
      setDrawn(true);

      const pdfjs = await loadPdfjs();
      const { content, index } = await textOf(number);
      if (signal.aborted) return;
      const container = document.createElement("div");
      container.className = "textLayer";
      const builder = new pdfjs.TextLayer({ textContentSource: content, container, viewport: page.getViewport({ scale }) });
      textLayer = builder;
      await builder.render();
      if (signal.aborted) return;
      const end = document.createElement("div");
      end.className = "endOfContent";
      container.append(end);
      box.querySelectorAll(".textLayer").forEach((element) => element.remove());
      box.append(container);
      layer.current = { divs: builder.textDivs, strings: builder.textContentItemsStr, index, marked: new Set() };
      applyMarks();
    })().catch(() => undefined);
    return () => {
      controller.abort();
      textLayer?.cancel();
    };
  }, [active, doc, number, scale, textOf, applyMarks]);

  useEffect(() => applyMarks(), [matches, current, applyMarks]);

  return (
    <div className="vorn-pdf-page" data-page={number} style={{ top, width, height }}>
      <div
        ref={surface}
        className="vorn-pdf-surface"
        style={
          {
            width,
            height,
            "--total-scale-factor": String(scale),
            "--scale-round-x": "1px",
            "--scale-round-y": "1px",
          } as CSSProperties
        }
      >
        {!drawn && (
          <span className="vorn-pdf-number" aria-hidden="true">
            {number}
          </span>
        )}
      </div>
    </div>
  );
}

/** One page: its picture and text layer while active, its number otherwise. */
export const PdfPageView = memo(PageView);

// ---- the viewer ------------------------------------------------------------------------------

/**
 * The sizes of every page: measured ones for a short document; for a long one, page 1's size
 * for all at first, replaced once, after the view shows, when any measured page differs.
 */
function usePageSizes(doc: PdfDocument, count: number, first: readonly PageSize[]): PageSize[] {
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

export interface PdfViewerProps {
  file: Blob;
  name: string;
  /** Told when the file cannot be opened, so the page around can show the failure alone. */
  onUnreadable?: () => void;
}

export default function PdfViewer({ file, name, onUnreadable }: PdfViewerProps): ReactElement {
  const [password, setPassword] = useState("");
  useEffect(() => setPassword(""), [file, name]);
  const opened = useOpenedPdf(file, password, { name, measure: measuredFirst });
  const unreadable = opened.status === "invalid";
  // Before the paint, so the page never shows the failure under a banner saying the file is open.
  useLayoutEffect(() => {
    if (unreadable) onUnreadable?.();
  }, [unreadable, onUnreadable]);
  if (opened.status === "loading") return <div className="vorn-pdf vorn-pdf-message">Opening the PDF…</div>;
  if (opened.status === "invalid") {
    return (
      <div className="vorn-pdf vorn-pdf-message" role="alert">
        {UNREADABLE}
      </div>
    );
  }
  if (opened.status === "password") {
    return (
      <div className="vorn-pdf vorn-pdf-message">
        <PdfPasswordForm
          entry={{ kind: "submit", button: "Open", onSubmit: setPassword }}
          wrong={opened.wrong}
          heading="This PDF is password protected"
          label="Enter its password to open it. The password stays in your browser."
          name="pdf-password"
          wrongText="That password didn't open this PDF. Check it and try again."
          classes={{ root: "vorn-pdf-password", row: "vorn-pdf-password-row", wrong: "vorn-pdf-wrong" }}
        />
      </div>
    );
  }
  return <ReadyViewer key={String(opened.doc.loadingTask.docId)} doc={opened.doc} count={opened.count} first={opened.sizes} name={name} />;
}

function ReadyViewer({ doc, count, first, name }: { doc: PdfDocument; count: number; first: PageSize[]; name: string }): ReactElement {
  const sizes = usePageSizes(doc, count, first);
  const { scroller, view, place, readView, onScroll } = useScrollView();
  const [zoom, setZoom] = useState<Zoom>("fit");
  const [said, setSaid] = useState("");
  const announce = useCallback((text: string) => setSaid(text), []);

  const scale = zoomScale(zoom, view.width || undefined, sizes);
  const layout = useMemo(() => layoutPages(sizes, scale), [sizes, scale]);
  usePlaceKeptAcrossLayouts(scroller, layout, place, readView);

  const scrollState = { top: view.top, height: view.height || 1, scrollHeight: view.scrollHeight };
  const current = currentPage(layout, scrollState);
  // Nothing renders before the view's size is known, which also settles the fit scale.
  const active = view.height > 0 ? activeRange(layout, scrollState) : { first: 0, last: -1 };

  const goToPage = useCallback(
    (page: number) => {
      const el = scroller.current;
      if (!el) return;
      const n = Math.min(Math.max(1, page), count);
      el.scrollTop = (layout.tops[n - 1] ?? 0) - PAGE_PADDING;
      place.current = el.scrollTop;
      readView();
    },
    [count, layout, readView, scroller, place],
  );

  const textOf = usePageTexts(doc);
  const find = usePdfFind({ count, textOf, currentPage: current, goToPage, announce, scroller });
  const printing = usePrinting(doc, count, announce);

  const contentWidth = Math.max(layout.widest, view.width);
  const pages: ReactElement[] = [];
  for (let i = 0; i < count; i++) {
    pages.push(
      <PdfPageView
        key={i + 1}
        doc={doc}
        number={i + 1}
        top={layout.tops[i]!}
        width={layout.widths[i]!}
        height={layout.heights[i]!}
        scale={scale}
        active={i >= active.first && i <= active.last}
        textOf={textOf}
        matches={find.matchesByPage.get(i + 1) ?? NO_MATCHES}
        current={find.current?.page === i + 1 ? find.current : undefined}
        onCurrentShown={find.onCurrentShown}
      />,
    );
  }

  return (
    <div className="vorn-pdf" onKeyDown={find.onShortcut}>
      <ReaderToolbar
        current={current}
        count={count}
        scale={scale}
        goToPage={goToPage}
        onZoom={setZoom}
        find={find}
        printing={printing.progress !== null}
        onPrint={() => void printing.start()}
      />
      {find.open && <FindBar find={find} />}
      {printing.progress && (
        <div className="vorn-pdf-printing">
          <span>
            Preparing pages for printing: {printing.progress.done} of {printing.progress.total}
          </span>
          <button type="button" className="card-text-button focus-ring" onClick={printing.cancel}>
            Cancel
          </button>
        </div>
      )}
      <div ref={scroller} className="vorn-pdf-scroll" role="region" tabIndex={0} aria-label={`${name}, ${count} ${pagesWord(count)}`}
        onScroll={onScroll}>
        <div className="vorn-pdf-pages" style={{ height: layout.total, width: contentWidth }}>
          {pages}
        </div>
      </div>
      <div className="sr-only" role="status" aria-live="polite">
        {said}
      </div>
    </div>
  );
}

/**
 * The scrolling view's size and offsets. Where the view stands is noted at every scroll of ours
 * or the user's: by the time a new layout is in place, the browser may already have cut the
 * scroll offset to a shorter content.
 */
function useScrollView() {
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
function usePlaceKeptAcrossLayouts(scroller: RefObject<HTMLDivElement | null>, layout: Layout, place: RefObject<number>, readView: () => void): void {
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
function usePageTexts(doc: PdfDocument): (page: number) => Promise<{ content: TextContent; index: TextIndex }> {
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
function usePrinting(doc: PdfDocument, count: number, announce: (text: string) => void) {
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

interface ReaderToolbarProps {
  current: number;
  count: number;
  scale: number;
  goToPage: (page: number) => void;
  onZoom: (zoom: Zoom) => void;
  find: PdfFind;
  printing: boolean;
  onPrint: () => void;
}

/** Page navigation, zoom, search and print. */
function ReaderToolbar({ current, count, scale, goToPage, onZoom, find, printing, onPrint }: ReaderToolbarProps): ReactElement {
  const percent = zoomPercent(scale);
  return (
    <div className="vorn-pdf-toolbar" role="toolbar" aria-label="PDF controls">
      <button type="button" className="vorn-pdf-tool focus-ring" aria-label="Previous page" title="Previous page"
        disabled={current <= 1} onClick={() => goToPage(current - 1)}>
        <ChevronLeft size={16} aria-hidden="true" />
      </button>
      <PageField current={current} count={count} goToPage={goToPage} />
      <button type="button" className="vorn-pdf-tool focus-ring" aria-label="Next page" title="Next page"
        disabled={current >= count} onClick={() => goToPage(current + 1)}>
        <ChevronRight size={16} aria-hidden="true" />
      </button>
      <span className="vorn-pdf-sep" />
      <button type="button" className="vorn-pdf-tool focus-ring" aria-label="Zoom out" title="Zoom out"
        disabled={count === 0 || !canZoomOut(scale)} onClick={() => onZoom(zoomOut(scale))}>
        <ZoomOut size={16} aria-hidden="true" />
      </button>
      <button type="button" className="vorn-pdf-zoom focus-ring" aria-label={`Zoom ${percent} percent. Fit to width`}
        onClick={() => onZoom("fit")}>
        {percent}%
      </button>
      <button type="button" className="vorn-pdf-tool focus-ring" aria-label="Zoom in" title="Zoom in"
        disabled={count === 0 || !canZoomIn(scale)} onClick={() => onZoom(zoomIn(scale))}>
        <ZoomIn size={16} aria-hidden="true" />
      </button>
      <span className="vorn-pdf-sep" />
      <button type="button" className="vorn-pdf-tool focus-ring" aria-label="Search in document" title="Search in document"
        aria-pressed={find.open} onClick={() => (find.open ? find.close() : find.show())}>
        <Search size={16} aria-hidden="true" />
      </button>
      <button type="button" className="vorn-pdf-tool focus-ring" aria-label="Print" title="Print"
        disabled={printing} onClick={onPrint}>
        <Printer size={16} aria-hidden="true" />
      </button>
    </div>
  );
}

/** The page number field: shows the current page, goes to the one typed on Enter. */
function PageField({ current, count, goToPage }: { current: number; count: number; goToPage: (page: number) => void }): ReactElement {
  const [pageText, setPageText] = useState<string | null>(null);
  const submitPage = () => {
    const text = pageText ?? "";
    setPageText(null);
    if (/^\d+$/.test(text) && Number(text) >= 1) goToPage(Number(text));
  };
  return (
    <form className="vorn-pdf-pagefield" onSubmit={(event) => { event.preventDefault(); submitPage(); }}>
      <input aria-label="Page" inputMode="numeric" value={pageText ?? String(current)}
        onChange={(event) => setPageText(event.target.value.replace(/\D/g, ""))}
        onBlur={() => setPageText(null)} />
      <span>/ {count}</span>
    </form>
  );
}

function FindBar({ find }: { find: PdfFind }): ReactElement {
  return (
    <div className="vorn-pdf-find">
      <input ref={find.field} type="search" aria-label="Search for a word or phrase" placeholder="Search for a word or phrase"
        value={find.query} onChange={(event) => find.setQuery(event.target.value)} onKeyDown={find.onFieldKeyDown} />
      <span className="vorn-pdf-counter">{find.counter}</span>
      <button type="button" className="vorn-pdf-tool focus-ring" aria-label="Previous match" title="Previous match"
        disabled={find.matches.length === 0} onClick={() => find.step(-1)}>
        <ChevronUp size={16} aria-hidden="true" />
      </button>
      <button type="button" className="vorn-pdf-tool focus-ring" aria-label="Next match" title="Next match"
        disabled={find.matches.length === 0} onClick={() => find.step(1)}>
        <ChevronDown size={16} aria-hidden="true" />
      </button>
      <button type="button" className="vorn-pdf-tool focus-ring" aria-label="Close search" title="Close search" onClick={find.close}>
        <X size={16} aria-hidden="true" />
      </button>
    </div>
  );
}

const NO_MATCHES: readonly Match[] = Object.freeze([]);
