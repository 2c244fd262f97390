// The PDF reader's controls: page navigation, zoom, search and print, and the find bar.

import { useState, type ReactElement } from "react";
import { ChevronDown, ChevronLeft, ChevronRight, ChevronUp, Printer, Search, X, ZoomIn, ZoomOut } from "lucide-react";
import type { PdfFind } from "./pdf-reader-find";
import { canZoomIn, canZoomOut, zoomIn, zoomOut, zoomPercent, type Zoom } from "./pdf-reader-layout";

export interface ReaderToolbarProps {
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
export function ReaderToolbar({ current, count, scale, goToPage, onZoom, find, printing, onPrint }: ReaderToolbarProps): ReactElement {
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

export function FindBar({ find }: { find: PdfFind }): ReactElement {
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
