// Find in the PDF reader: the text index of a page and the matching over it (DOM-free), and the
// hook that holds the search, walks the pages for the query and steps through the matches.

import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type RefObject } from "react";

const FIND_SETTLE_MS = 250;
const FIND_PROGRESS_EVERY = 20;

// ---- matching --------------------------------------------------------------------------------

export interface TextItemLike {
  str: string;
  hasEOL?: boolean;
}

export interface TextIndex {
  text: string;
  starts: number[];
  lengths: number[];
}

/** The page's strings in order, a space after each line end, lower-cased; per item its place. */
export function buildTextIndex(items: readonly TextItemLike[]): TextIndex {
  let text = "";
  const starts: number[] = [];
  const lengths: number[] = [];
  for (const item of items) {
    const lowered = item.str.toLowerCase();
    starts.push(text.length);
    lengths.push(lowered.length);
    text += lowered;
    if (item.hasEOL) text += " ";
  }
  return { text, starts, lengths };
}

export function normalizeQuery(query: string): string {
  return query.trim().toLowerCase().replace(/\s+/g, " ");
}

export interface Match {
  page: number;
  start: number;
  end: number;
}

/** Every occurrence on one page; the next search starts max(1, length) after the last start. */
export function findInPage(index: TextIndex, query: string, page: number): Match[] {
  if (query === "") return [];
  const text = index.text.replace(/\s/g, " ");
  const matches: Match[] = [];
  for (let at = text.indexOf(query); at !== -1; at = text.indexOf(query, at + Math.max(1, query.length))) {
    matches.push({ page, start: at, end: at + query.length });
  }
  return matches;
}

/** The match shown first: the first on or after the current page, else the first of all. */
export function firstMatchFrom(matches: readonly Match[], page: number): number {
  if (matches.length === 0) return -1;
  const at = matches.findIndex((m) => m.page >= page);
  return at === -1 ? 0 : at;
}

export function stepMatch(current: number, count: number, delta: 1 | -1): number {
  if (count === 0) return -1;
  return (((current + delta) % count) + count) % count;
}

/** For one item, the parts [from, to) of its own text that matches cover, and whether current. */
export function itemMarks(index: TextIndex, item: number, matches: readonly Match[], current: Match | undefined): { from: number; to: number; current: boolean }[] {
  const s = index.starts[item]!;
  const e = s + index.lengths[item]!;
  const marks: { from: number; to: number; current: boolean }[] = [];
  for (const m of matches) {
    if (m.end <= s || m.start >= e) continue;
    marks.push({ from: Math.max(m.start, s) - s, to: Math.min(m.end, e) - s, current: m === current });
  }
  return marks;
}

export function matchesWord(n: number): string {
  return n === 1 ? "match" : "matches";
}

export function findAnnouncement(count: number, typed: string): string {
  return count === 0 ? `No matches for ${typed.trim()}.` : `${count} ${matchesWord(count)} for ${typed.trim()}.`;
}

// ---- the search ------------------------------------------------------------------------------

export interface PdfFindSource {
  count: number;
  textOf: (page: number) => Promise<{ index: TextIndex }>;
  /** The 1-based page in view, where the first shown match is looked for. */
  currentPage: number;
  goToPage: (page: number) => void;
  announce: (text: string) => void;
  /** The scrolling view, which centres the current match once its page has drawn it. */
  scroller: RefObject<HTMLElement | null>;
}

export interface PdfFind {
  open: boolean;
  query: string;
  setQuery: (query: string) => void;
  field: RefObject<HTMLInputElement | null>;
  matches: readonly Match[];
  matchesByPage: ReadonlyMap<number, readonly Match[]>;
  current: Match | undefined;
  /** Pages searched while the search runs, else the current match of all. */
  counter: string;
  show: () => void;
  close: () => void;
  step: (delta: 1 | -1) => void;
  onCurrentShown: (element: HTMLElement) => void;
  /** Ctrl+F (or ⌘F) anywhere in the reader opens find. */
  onShortcut: (event: KeyboardEvent) => void;
  /** Enter and Shift+Enter step, Escape closes. */
  onFieldKeyDown: (event: KeyboardEvent) => void;
}

export function usePdfFind({ count, textOf, currentPage, goToPage, announce, scroller }: PdfFindSource): PdfFind {
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  const [matches, setMatches] = useState<Match[]>([]);
  const [matchIndex, setMatchIndex] = useState(-1);
  const [progress, setProgress] = useState<string | null>(null);
  const field = useRef<HTMLInputElement | null>(null);
  const centre = useRef<Match | null>(null);
  const currentRef = useRef(currentPage);
  currentRef.current = currentPage;
  const jumpRef = useRef<(list: readonly Match[], index: number) => void>(() => undefined);

  const jumpTo = useCallback(
    (list: readonly Match[], index: number) => {
      const match = list[index];
      setMatchIndex(index);
      if (!match) return;
      centre.current = match;
      goToPage(match.page);
    },
    [goToPage],
  );
  jumpRef.current = jumpTo;

  // A new layout must not restart the search, so the jump is taken from a ref.
  useEffect(() => {
    const q = normalizeQuery(query);
    setMatches([]);
    setMatchIndex(-1);
    if (q === "") {
      setProgress(null);
      return;
    }
    let live = true;
    setProgress("…");
    const timer = setTimeout(async () => {
      const found: Match[] = [];
      for (let n = 1; n <= count && live; n++) {
        try {
          found.push(...findInPage((await textOf(n)).index, q, n));
        } catch {
          // A page whose text cannot be read is skipped.
        }
        if (n % FIND_PROGRESS_EVERY === 0 && live) setProgress(`${n}/${count}`);
      }
      if (!live) return;
      setProgress(null);
      setMatches(found);
      const first = firstMatchFrom(found, currentRef.current);
      announce(findAnnouncement(found.length, query));
      if (first >= 0) jumpRef.current(found, first);
    }, FIND_SETTLE_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [query, count, textOf, announce]);

  const step = (delta: 1 | -1) => {
    if (matches.length === 0) return;
    const next = stepMatch(matchIndex, matches.length, delta);
    jumpTo(matches, next);
    announce(`Match ${next + 1} of ${matches.length}, page ${matches[next]!.page}.`);
  };
  const close = () => {
    setQuery("");
    setOpen(false);
  };
  const onCurrentShown = useCallback(
    (element: HTMLElement) => {
      const el = scroller.current;
      if (!el || !centre.current) return;
      centre.current = null;
      const box = el.getBoundingClientRect();
      const at = element.getBoundingClientRect();
      el.scrollTop += at.top + at.height / 2 - (box.top + el.clientHeight / 2);
      if (el.scrollWidth > el.clientWidth) el.scrollLeft += at.left + at.width / 2 - (box.left + el.clientWidth / 2);
    },
    [scroller],
  );
  const matchesByPage = useMemo(() => {
    const map = new Map<number, Match[]>();
    for (const m of matches) {
      const list = map.get(m.page) ?? [];
      list.push(m);
      map.set(m.page, list);
    }
    return map;
  }, [matches]);

  const onShortcut = (event: KeyboardEvent) => {
    if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "f") {
      event.preventDefault();
      setOpen(true);
      requestAnimationFrame(() => field.current?.focus());
    }
  };
  const onFieldKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Enter") {
      event.preventDefault();
      step(event.shiftKey ? -1 : 1);
    } else if (event.key === "Escape") {
      event.preventDefault();
      close();
    }
  };
  useEffect(() => {
    if (open) field.current?.focus();
  }, [open]);

  return {
    open,
    query,
    setQuery,
    field,
    matches,
    matchesByPage,
    current: matches[matchIndex],
    counter: progress ?? (matches.length === 0 ? "0/0" : `${matchIndex + 1}/${matches.length}`),
    show: () => setOpen(true),
    close,
    step,
    onCurrentShown,
    onShortcut,
    onFieldKeyDown,
  };
}
