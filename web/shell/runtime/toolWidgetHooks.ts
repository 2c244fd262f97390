// The tool widget's hooks apart from its editor: downloading in turn, files handed over from
// Home, where the focus goes, and the panel's height while a run goes on.

import { useCallback, useEffect, useLayoutEffect, useRef, type RefObject } from "react";
import { NATIVE } from "../../host/hostBridge";
import { HANDOFF_EVENT, takeHandedOffFiles } from "./handoff";
import { DOWNLOAD_GAP_MS, downloadInTurn, type ToolSession, type WidgetPhase, type WidgetState } from "./toolSession";
import { downloadResult } from "./toolWidgetActions";
import type { LoadedEditor } from "./useToolEditor";

/** "Download all": the results one after another, the earlier round stopped; stopped on leaving. */
export function useDownloadAll(session: ToolSession): () => void {
  const stopDownloads = useRef<(() => void) | null>(null);
  useEffect(() => () => stopDownloads.current?.(), []);
  return useCallback(() => {
    stopDownloads.current?.();
    stopDownloads.current = downloadInTurn(
      session.getState().results,
      downloadResult,
      (run, ms) => window.setTimeout(run, ms),
      (timer) => window.clearTimeout(timer as number),
      NATIVE ? DOWNLOAD_GAP_MS.host : DOWNLOAD_GAP_MS.browser,
    );
  }, [session]);
}

/** Files handed over from Home: once when shown, then on every hand-off for this tool. */
export function useHandedOffFiles(session: ToolSession, slug: string): void {
  useEffect(() => {
    const take = () => {
      const files = takeHandedOffFiles(slug);
      if (files.length > 0) session.addFiles(files);
    };
    take();
    const onHandoff = (event: Event) => {
      if ((event as CustomEvent).detail === slug) take();
    };
    window.addEventListener(HANDOFF_EVENT, onHandoff);
    return () => window.removeEventListener(HANDOFF_EVENT, onHandoff);
  }, [session, slug]);
}

/** Where the focus goes: to what each state shows first, to the run button once it can run, to the next remove button after a removal. */
export function useFocusFollowsState(
  state: WidgetPhase,
  focusAfterRemoval: WidgetState["focusAfterRemoval"],
  runDisabled: boolean,
  editor: LoadedEditor | null,
) {
  const dropInput = useRef<HTMLInputElement | null>(null);
  const runButton = useRef<HTMLButtonElement | null>(null);
  const progressGroup = useRef<HTMLDivElement | null>(null);
  const resultsHeading = useRef<HTMLHeadingElement | null>(null);
  const errorPanel = useRef<HTMLDivElement | null>(null);
  const removeButtons = useRef(new Map<number, HTMLButtonElement>());
  const previous = useRef(state);
  useEffect(() => {
    const from = previous.current;
    previous.current = state;
    if (from === state) return;
    if (state === "done") resultsHeading.current?.focus();
    else if (state === "error") errorPanel.current?.focus();
    else if (state === "working") progressGroup.current?.focus();
    else if (state === "ready") runButton.current?.focus();
    else if (state === "idle") dropInput.current?.focus();
  }, [state]);
  useEffect(() => {
    if (state !== "ready" || runDisabled) return;
    if (document.activeElement === document.body || document.activeElement === null) runButton.current?.focus();
  }, [state, runDisabled, editor]);
  useEffect(() => {
    if (focusAfterRemoval) removeButtons.current.get(focusAfterRemoval.itemId)?.focus();
  }, [focusAfterRemoval]);
  return { dropInput, runButton, progressGroup, resultsHeading, errorPanel, removeButtons };
}

/** While working, the panel keeps at least the height it had before. */
export function useHeightKeptWhileWorking(state: WidgetPhase): { body: RefObject<HTMLDivElement | null>; minHeight: number | undefined } {
  const body = useRef<HTMLDivElement | null>(null);
  const heights = useRef({ idle: 0, last: 0 });
  useLayoutEffect(() => {
    const element = body.current;
    if (!element || state === "working") return;
    heights.current.last = element.offsetHeight;
    if (state === "idle") heights.current.idle = element.offsetHeight;
  });
  const minHeight = state === "working" ? Math.max(heights.current.idle, heights.current.last) : undefined;
  return { body, minHeight };
}
