// Sign PDF's page view: the page's picture at a zoom the user picks (buttons, or the wheel with
// Ctrl), with the boxes placed on it drawn over it.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactElement } from "react";
import { FOCUS_RING_CLASSES } from "../../toolkit/settings-fields";
import { releaseCanvas } from "../pdf-tools-sign";
import { renderPage, type PdfDocument } from "../../documents/pdfjs";
import { pictureScale, wheelZoom, zoomLimits, zoomStep, type PageView } from "./sign-pdf-geometry";
import type { PageSize } from "../../documents/opened-pdf";

export function ZoomablePage({ doc, page, size, label, children }: {
  doc: PdfDocument;
  page: number;
  size: PageSize;
  label: string;
  children: (view: PageView) => ReactElement;
}): ReactElement {
  const outer = useRef<HTMLDivElement | null>(null);
  const viewport = useRef<HTMLDivElement | null>(null);
  const [available, setAvailable] = useState(0);
  const [zoom, setZoom] = useState<number | null>(null);
  const [picture, setPicture] = useState<string | null>(null);
  const anchor = useRef<{ px: number; py: number; ox: number; oy: number } | null>(null);

  useLayoutEffect(() => {
    const element = outer.current;
    if (!element) return;
    const measure = () => {
      const style = getComputedStyle(element);
      const inner = element.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      setAvailable(Math.min(640, Math.max(0, inner)));
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const limits = zoomLimits(available, size.w);
  const { fit, min: minScale, max: maxScale } = limits;
  const scale = zoom === null ? fit : Math.min(maxScale, Math.max(minScale, zoom));
  const zoomed = scale > fit * 1.001;

  // Keep the page point under the pointer (or the view's centre) where it was.
  const zoomTo = useCallback((next: number, at?: { x: number; y: number }) => {
    const view = viewport.current;
    if (!view || fit === 0) return;
    const clamped = Math.min(maxScale, Math.max(minScale, next));
    const rect = view.getBoundingClientRect();
    const ox = at ? at.x - rect.left : view.clientWidth / 2;
    const oy = at ? at.y - rect.top : view.clientHeight / 2;
    anchor.current = { px: (view.scrollLeft + ox) / scale, py: (view.scrollTop + oy) / scale, ox, oy };
    setZoom(Math.abs(clamped - fit) < 1e-9 ? null : clamped);
  }, [fit, minScale, maxScale, scale]);

  useLayoutEffect(() => {
    const view = viewport.current;
    const kept = anchor.current;
    if (!view || !kept) return;
    anchor.current = null;
    view.scrollLeft = kept.px * scale - kept.ox;
    view.scrollTop = kept.py * scale - kept.oy;
  }, [scale]);

  useEffect(() => {
    const view = viewport.current;
    if (!view) return;
    const onWheel = (event: WheelEvent) => {
      if (!event.ctrlKey && !event.metaKey) return;
      event.preventDefault();
      zoomTo(wheelZoom(scale, event.deltaY, event.deltaMode), { x: event.clientX, y: event.clientY });
    };
    view.addEventListener("wheel", onWheel, { passive: false });
    return () => view.removeEventListener("wheel", onWheel);
  }, [scale, zoomTo]);

  // The page picture, drawn again when the page or the available width changes.
  useEffect(() => {
    if (available === 0) return;
    const controller = new AbortController();
    let made: string | null = null;
    (async () => {
      const proxy = await doc.getPage(page);
      const ratio = Math.min(globalThis.devicePixelRatio || 1, 3);
      const { canvas } = await renderPage(proxy, { scale: pictureScale(available, ratio, size.w, size.h), signal: controller.signal });
      try {
        const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/jpeg", 0.88));
        if (!blob || controller.signal.aborted) return;
        made = URL.createObjectURL(blob);
        setPicture(made);
      } finally {
        releaseCanvas(canvas);
      }
    })().catch(() => undefined);
    return () => {
      controller.abort();
      if (made) URL.revokeObjectURL(made);
    };
  }, [doc, page, available, size.w, size.h]);

  const width = size.w * scale;
  const height = size.h * scale;
  const step = (direction: 1 | -1) => zoomTo(zoomStep(scale, direction, limits));
  return (
    <div ref={outer} className="sign-zoom">
      <div className="sign-zoom-bar">
        <button type="button" className={`card-text-button ${FOCUS_RING_CLASSES}`} disabled={scale <= minScale + 1e-6} onClick={() => step(-1)}>
          Zoom out
        </button>
        <span className="sign-zoom-level">{`${Math.round(scale * 100)}%`}</span>
        <button type="button" className={`card-text-button ${FOCUS_RING_CLASSES}`} disabled={scale >= maxScale - 1e-6} onClick={() => step(1)}>
          Zoom in
        </button>
        <button type="button" className={`card-text-button ${FOCUS_RING_CLASSES}`} disabled={zoom === null} onClick={() => zoomTo(fit)}>
          Fit width
        </button>
      </div>
      <div ref={viewport} className="sign-viewport"
        style={zoomed ? { maxHeight: "min(72vh, 760px)", overflow: "auto" } : { overflow: "hidden" }}>
        {width > 0 && (
          <div className="sign-page" role="group" aria-label={label} style={{ width, height }}>
            {picture ? <img className="sign-page-picture" src={picture} alt="" draggable={false} /> : <span className="sign-page-wait">Opening the page…</span>}
            {children({ width, height })}
          </div>
        )}
      </div>
    </div>
  );
}
