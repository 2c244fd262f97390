// The small kit of the PDF editors: merged option updates, the pages a run must find, the
// words of the inline password form, and page pictures.

import { useCallback, useEffect, useRef, useState, type ReactElement, type ReactNode } from "react";
import type { OptionsUpdate, ToolOptions } from "../toolkit/contract";
import { fileKey } from "../toolkit/names";
import { PdfPasswordForm } from "../documents/pdf-password-form";
import { pagesWord } from "./pdf-tools-common";
import { renderPage, type PdfDocument } from "../documents/pdfjs";
import type { OpenedPdf } from "../documents/opened-pdf";
import { warmPdfToolsWorker } from "./pdf-tools-worker-client";

/** An updater that merges a partial change into the latest options and reports the whole. */
export function useMergedOptions(
  options: ToolOptions,
  onChange: (update: OptionsUpdate) => void,
): (change: ToolOptions) => void {
  const latest = useRef(options);
  latest.current = options;
  return useCallback(
    (change: ToolOptions) => {
      const merged = { ...latest.current, ...change };
      latest.current = merged;
      onChange(merged);
    },
    [onChange],
  );
}

/**
 * Writes the pages the editor shows into the options as `shownPages`, so that the run refuses a
 * file whose writer finds other pages in it.
 */
export function useShownPagesOption(info: OpenedPdf, options: ToolOptions, update: (change: ToolOptions) => void): void {
  const shown = info.status === "ok" ? info.shown : undefined;
  useEffect(() => {
    if (shown !== undefined && options.shownPages !== shown) update({ shownPages: shown });
  }, [shown, options.shownPages, update]);
}

/** Starts the PDF worker as the editor opens, so that the run finds it ready. */
export function useWarmPdfWorker(): void {
  useEffect(warmPdfToolsWorker, []);
}

/** Says a line through the tool page's live region each time it changes to a non-empty text. */
export function useAnnounced(line: string, announce: ((text: string) => void) | undefined): void {
  const said = useRef("");
  useEffect(() => {
    if (line === said.current) return;
    said.current = line;
    if (line !== "") announce?.(line);
  }, [line, announce]);
}

export type PdfInfo = OpenedPdf;

export interface PasswordPromptProps {
  fileName: string;
  wrong: boolean;
  onSubmit: (password: string) => void;
  disabled?: boolean;
  extra?: ReactNode;
}

/** The editors' password form for a chosen file, named in its words. */
export function PasswordPrompt({ fileName, wrong, onSubmit, disabled, extra }: PasswordPromptProps): ReactElement {
  return (
    <PdfPasswordForm
      entry={{ kind: "submit", button: "Unlock", onSubmit, emptyDisabled: true }}
      wrong={wrong}
      disabled={disabled}
      label={`${fileName} is password protected. Enter its password to use it.`}
      wrongText="That password didn't open it. Check it and try again."
      classes={{ root: "pdf-password", label: "pdf-password-label", row: "pdf-password-row", wrong: "pdf-password-wrong" }}
      extra={extra}
    />
  );
}

export interface PageThumbnailProps {
  doc: PdfDocument;
  page: number;
  cssWidth: number;
  lazy?: boolean;
  alt?: string;
  onSize?: (size: { w: number; h: number }) => void;
}

const THUMBNAIL_PIXELS = 4_000_000;
/** Height over width of the box a page picture keeps, loading or drawn. */
export const THUMBNAIL_ASPECT = 1.414;

/** The picture's size inside its box: the page's own proportions, as large as the box allows. */
export function thumbnailFit(cssWidth: number, page: { w: number; h: number }): { width: number; height: number } {
  const boxHeight = cssWidth * THUMBNAIL_ASPECT;
  const aspect = page.w > 0 && page.h > 0 ? page.h / page.w : THUMBNAIL_ASPECT;
  return aspect > THUMBNAIL_ASPECT
    ? { width: boxHeight / aspect, height: boxHeight }
    : { width: cssWidth, height: cssWidth * aspect };
}

/**
 * A page picture in a box of fixed size, so that a grid of them never moves while they load:
 * a picture without its pixels yet has no height of its own, and the run button below would
 * jump under the pointer.
 */
export function PageThumbnail({ doc, page, cssWidth, lazy, alt, onSize }: PageThumbnailProps): ReactElement {
  const box = useRef<HTMLSpanElement | null>(null);
  const [visible, setVisible] = useState(!lazy);
  const [picture, setPicture] = useState<{ url: string; width: number; height: number } | null>(null);
  const [drawn, setDrawn] = useState(false);
  const sizeReport = useRef(onSize);
  sizeReport.current = onSize;

  useEffect(() => {
    if (visible || !box.current || typeof IntersectionObserver === "undefined") {
      if (!visible) setVisible(true);
      return;
    }
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) {
          setVisible(true);
          observer.disconnect();
        }
      },
      { rootMargin: "300px" },
    );
    observer.observe(box.current);
    return () => observer.disconnect();
  }, [visible]);

  useEffect(() => {
    if (!visible) return;
    const controller = new AbortController();
    let made: string | null = null;
    (async () => {
      const proxy = await doc.getPage(page);
      const { width, height } = proxy.getViewport({ scale: 1 });
      sizeReport.current?.({ w: width, h: height });
      const ratio = Math.min(globalThis.devicePixelRatio || 1, 2);
      const scale = Math.min((cssWidth * ratio) / width, Math.sqrt(THUMBNAIL_PIXELS / (width * height)));
      const { canvas } = await renderPage(proxy, { scale, signal: controller.signal });
      try {
        const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/jpeg", 0.85));
        if (!blob || controller.signal.aborted) return;
        made = URL.createObjectURL(blob);
        setPicture({ url: made, ...thumbnailFit(cssWidth, { w: width, h: height }) });
      } finally {
        canvas.width = canvas.height = 0;
      }
    })().catch(() => undefined);
    return () => {
      controller.abort();
      if (made) URL.revokeObjectURL(made);
      setPicture(null);
      setDrawn(false);
    };
  }, [visible, doc, page, cssWidth]);

  return (
    <span ref={box} className="pdf-thumb" style={{ width: cssWidth, height: Math.round(cssWidth * THUMBNAIL_ASPECT) }}>
      {picture && (
        <img
          src={picture.url}
          alt={alt ?? ""}
          width={Math.round(picture.width)}
          height={Math.round(picture.height)}
          className={drawn ? undefined : "is-loading"}
          onLoad={() => setDrawn(true)}
        />
      )}
      {!drawn && (
        <span className="pdf-thumb-placeholder" aria-hidden="true">
          {page}
        </span>
      )}
    </span>
  );
}

/** Forgets the password and page choices when another file is chosen. */
export function useResetOnNewFile(file: File | undefined, reset: () => void): void {
  const key = file ? fileKey(file) : "";
  const seen = useRef(key);
  useEffect(() => {
    if (seen.current === key) return;
    seen.current = key;
    reset();
  });
}

export function unreadableText(name: string): string {
  return `We couldn't read ${name}. Check that it is a PDF that opens on your device, or pick a different file.`;
}

/**
 * What a page editor shows in place of its controls while its PDF is locked or unreadable (after
 * `before`, which stays in view), or null once the PDF is open or still loading.
 */
export function pdfOpenProblem(
  file: File,
  info: PdfInfo,
  onPassword: (password: string) => void,
  { disabled, className = "pdf-editor", before }: { disabled: boolean; className?: string; before?: ReactNode },
): ReactElement | null {
  if (info.status === "password") {
    return (
      <section className={className}>
        {before}
        <PasswordPrompt fileName={file.name} wrong={info.wrong} disabled={disabled} onSubmit={onPassword} />
      </section>
    );
  }
  if (info.status === "invalid") {
    return (
      <section className={className}>
        {before}
        <p className="card-warning">{unreadableText(file.name)}</p>
      </section>
    );
  }
  return null;
}

export function countLine(info: PdfInfo): string {
  return info.status === "ok" ? `${info.count} ${pagesWord(info.count)}` : "Reading pages…";
}
