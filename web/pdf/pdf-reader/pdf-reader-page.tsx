// One page of the PDF reader: its picture and selectable text while near the view, with the find
// bar's marks; its number otherwise.

import { memo, useCallback, useEffect, useRef, useState, type CSSProperties, type ReactElement, type RefObject } from "react";
import type { TextContent } from "pdfjs-dist/types/src/display/api";
import { fitPixels, releaseCanvas } from "../../toolkit/canvas";
import { loadPdfjs, renderPage, type PdfDocument } from "../../documents/pdfjs";
import { itemMarks, type Match, type TextIndex } from "./pdf-reader-find";

const PAGE_PIXELS = 6_000_000;

export interface PageViewProps {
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

/**
 * Draws the page into `surface` while it is active: its picture, then its text layer, whose marks
 * `applyMarks` lays on; clears both when it is not.
 */
function usePageDrawing(
  surface: RefObject<HTMLDivElement | null>,
  layer: RefObject<TextLayerState | null>,
  { doc, number, scale, active, textOf }: Pick<PageViewProps, "doc" | "number" | "scale" | "active" | "textOf">,
  applyMarks: () => void,
): boolean {
  const [drawn, setDrawn] = useState(false);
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
  }, [active, doc, number, scale, textOf, applyMarks, layer, surface]);
  return drawn;
}

function PageView(props: PageViewProps): ReactElement {
  const { doc, number, top, width, height, scale, active, textOf, matches, current, onCurrentShown } = props;
  const surface = useRef<HTMLDivElement | null>(null);
  const layer = useRef<TextLayerState | null>(null);
  const marks = useRef({ matches, current, onCurrentShown });
  marks.current = { matches, current, onCurrentShown };

  const applyMarks = useCallback(() => {
    if (!layer.current) return;
    const shown = highlight(layer.current, marks.current.matches, marks.current.current);
    if (shown) marks.current.onCurrentShown(shown);
  }, []);


  const drawn = usePageDrawing(surface, layer, { doc, number, scale, active, textOf }, applyMarks);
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
