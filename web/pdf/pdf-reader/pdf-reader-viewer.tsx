// The PDF reader's view: scrolling, zoomable pages with selectable text, the find bar, page
// navigation and the print button. Only the pages near the view are rendered.

import { useCallback, useLayoutEffect, useMemo, useState, useEffect, type ReactElement } from "react";
import { PdfPasswordForm } from "../../documents/pdf-password-form";
import { usePdfFind, type Match, type PdfFind } from "./pdf-reader-find";
import type { PdfDocument } from "../../documents/pdfjs";
import { useOpenedPdf } from "../../documents/opened-pdf";
import { activeRange, currentPage, layoutPages, measuredFirst, PAGE_PADDING, zoomScale, type Layout, type Zoom } from "./pdf-reader-layout";
import { pagesWord } from "../pdf-tools-common";
import type { PageSize } from "../../documents/opened-pdf";
import { PdfPageView } from "./pdf-reader-page";
import { FindBar, ReaderToolbar } from "./pdf-reader-toolbar";
import { usePageSizes, usePageTexts, usePlaceKeptAcrossLayouts, usePrinting, useScrollView } from "./pdf-reader-view-hooks";

const UNREADABLE = "We couldn't open this PDF. Check that it opens on your device, then try again.";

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
      {printing.progress && <PrintingBanner progress={printing.progress} onCancel={printing.cancel} />}
      <div ref={scroller} className="vorn-pdf-scroll" role="region" tabIndex={0} aria-label={`${name}, ${count} ${pagesWord(count)}`}
        onScroll={onScroll}>
        <div className="vorn-pdf-pages" style={{ height: layout.total, width: contentWidth }}>
          <PageList doc={doc} count={count} layout={layout} scale={scale} active={active} textOf={textOf} find={find} />
        </div>
      </div>
      <div className="sr-only" role="status" aria-live="polite">
        {said}
      </div>
    </div>
  );
}

/** Preparing the pages for printing, with the way out. */
function PrintingBanner({ progress, onCancel }: { progress: { done: number; total: number }; onCancel: () => void }): ReactElement {
  return (
    <div className="vorn-pdf-printing">
      <span>
        Preparing pages for printing: {progress.done} of {progress.total}
      </span>
      <button type="button" className="card-text-button focus-ring" onClick={onCancel}>
        Cancel
      </button>
    </div>
  );
}

interface PageListProps {
  doc: PdfDocument;
  count: number;
  layout: Layout;
  scale: number;
  /** The pages drawn: those near the view. */
  active: { first: number; last: number };
  textOf: ReturnType<typeof usePageTexts>;
  find: PdfFind;
}

/** Every page at its place in the layout; only the active ones are drawn. */
function PageList({ doc, count, layout, scale, active, textOf, find }: PageListProps): ReactElement {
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
  return <>{pages}</>;
}

const NO_MATCHES: readonly Match[] = Object.freeze([]);
