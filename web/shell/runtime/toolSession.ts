// The session that runs one tool (`ToolSession`), which the tool widget only draws.

import { ERROR_MESSAGES, ERROR_TITLES, RETRYABLE_ERRORS, normaliseRunFailure, type EngineErrorCode } from "../../toolkit/errors";
import type { OptionsUpdate, RunStage, ToolEngine, ToolOptions, ToolOutput } from "../../toolkit/contract";
import { blockingReason, type ToolRegistryEntry } from "./registry";
import { intakeFiles, progressPercent, progressStepToAnnounce, runNotes, uniqueResultNames, type ToolView } from "./toolTexts";

export type WidgetPhase = "idle" | "ready" | "working" | "done" | "error";
export type QualityLevel = 0 | 1 | 2;

export interface WidgetItem {
  id: number;
  file: File;
}

export interface ResultItem {
  name: string;
  bytes: number;
  url: string;
  blob: Blob;
  text?: string;
}

export interface WidgetState {
  state: WidgetPhase;
  items: WidgetItem[];
  options: ToolOptions;
  text: string;
  quality: QualityLevel;
  percent: number;
  stage: RunStage;
  /** A running stage that reports no progress of its own, or "". */
  activity: string;
  serverPass: boolean;
  results: ResultItem[];
  notes: string[];
  allLocal: boolean;
  error: { code: EngineErrorCode; title: string; message: string } | null;
  notice: string;
  announcement: string;
  canShare: boolean;
  sampleBusy: boolean;
  /** How the last run was started: on typed text, and with how many files. */
  lastRun: { onText: boolean; fileCount: number };
  /** After a removal: the item whose remove button takes the focus (with a fresh serial). */
  focusAfterRemoval: { itemId: number; serial: number } | null;
}

export interface SessionDeps {
  loadEngine: (slug: string) => Promise<ToolEngine> | undefined;
  /** The usage event of a local run, sent when it starts. */
  trackRunStart: (slug: string, files: number, local: boolean) => void;
  /** The run's entry in Recent runs, made once it has given results. */
  addRecentRun: (slug: string, files: number, local: boolean) => void;
  isSampleFile: (file: File) => boolean;
  createUrl: (blob: Blob) => string;
  revokeUrl: (url: string) => void;
  setTimer: (run: () => void, ms: number) => unknown;
  clearTimer: (timer: unknown) => void;
  canShare?: (results: readonly ResultItem[]) => Promise<boolean>;
  /** The results were let go (a new run, a reset, the page going away). */
  resultsReleased?: () => void;
}

export const ANNOUNCE_DELAY_MS = 30;

// Item ids come from one counter for every widget of the page and are never reused.
let nextItemId = 1;

interface CurrentRun {
  controller: AbortController;
  /** The number of files Recent runs will list for this run, or none when it is not listed. */
  recordFiles: number | null;
  onText: boolean;
}

export class ToolSession {
  private current: WidgetState;
  private readonly listeners = new Set<() => void>();
  private run: CurrentRun | null = null;
  private urls: string[] = [];
  private lastStep = 0;
  private announceTimer: unknown = null;
  private removalSerial = 0;
  private pendingAutoRun = false;

  constructor(
    readonly tool: ToolView,
    readonly entry: ToolRegistryEntry | undefined,
    readonly perRun: number,
    private readonly deps: SessionDeps,
  ) {
    this.current = {
      state: "idle",
      items: [],
      options: this.defaults(),
      text: "",
      quality: 0,
      percent: 0,
      stage: "upload",
      activity: "",
      serverPass: false,
      results: [],
      notes: [],
      allLocal: false,
      error: null,
      notice: "",
      announcement: "",
      canShare: false,
      sampleBusy: false,
      lastRun: { onText: false, fileCount: 0 },
      focusAfterRemoval: null,
    };
  }

  // -- store ---------------------------------------------------------------------------------

  readonly getState = (): WidgetState => this.current;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private update(fields: Partial<WidgetState>): void {
    this.current = { ...this.current, ...fields };
    for (const listener of [...this.listeners]) listener();
  }

  private defaults(): ToolOptions {
    return { ...this.entry?.defaultOptions };
  }

  get online(): boolean {
    return this.tool.engine === "server";
  }

  get takesText(): boolean {
    return this.entry?.input === "files-or-text";
  }

  /** Empties the live region, then says the text 30 ms later (so a repeated sentence is read again). */
  announce = (text: string): void => {
    if (this.announceTimer !== null) this.deps.clearTimer(this.announceTimer);
    this.update({ announcement: "" });
    this.announceTimer = this.deps.setTimer(() => {
      this.announceTimer = null;
      this.update({ announcement: text });
    }, ANNOUNCE_DELAY_MS);
  };

  private silence(): void {
    if (this.announceTimer !== null) this.deps.clearTimer(this.announceTimer);
    this.announceTimer = null;
    this.update({ announcement: "" });
  }

  // -- files ---------------------------------------------------------------------------------

  addFiles = (files: readonly File[]): void => {
    const s = this.current;
    const intake = intakeFiles(files, this.tool.accept, this.perRun, s.items.length);
    if (intake.taken.length > 0) {
      const kept = intake.kept > 0 ? s.items : [];
      const added = intake.taken.map((file) => ({ id: nextItemId++, file }));
      if (this.entry?.autoRun) this.pendingAutoRun = true;
      this.update({ items: [...kept, ...added], state: "ready", error: null, notice: intake.notice });
      this.announce(intake.announcement);
      this.deps.loadEngine(this.tool.slug)?.catch(() => undefined);
      this.maybeAutoRun();
    } else if (intake.notice !== "") {
      this.update({ notice: intake.notice });
      this.announce(intake.notice);
    }
  };

  private maybeAutoRun(): void {
    if (!this.pendingAutoRun || this.current.state !== "ready") return;
    this.pendingAutoRun = false;
    void this.startRun();
  }

  removeFile = (index: number): void => {
    const items = this.current.items;
    if (index < 0 || index >= items.length) return;
    const left = [...items.slice(0, index), ...items.slice(index + 1)];
    const target = left[index] ?? left[index - 1];
    const fields: Partial<WidgetState> = { items: left, notice: "" };
    if (left.length === 0) {
      this.resetTool();
      fields.options = this.defaults();
      fields.state = "idle";
    }
    if (target) fields.focusAfterRemoval = { itemId: target.id, serial: ++this.removalSerial };
    this.update(fields);
    this.announce(left.length > 0 ? "File removed." : "File removed. Add a file to start again.");
  };

  removeItem = (id: number): void => {
    this.removeFile(this.current.items.findIndex((item) => item.id === id));
  };

  moveFile = (from: number, to: number): void => {
    const items = [...this.current.items];
    if (from === to || from < 0 || to < 0 || from >= items.length || to >= items.length) return;
    const [moved] = items.splice(from, 1);
    items.splice(to, 0, moved!);
    this.update({ items });
  };

  setOptions = (update: OptionsUpdate): void => {
    const next = typeof update === "function" ? update(this.current.options) : update;
    if (next !== this.current.options) this.update({ options: next });
  };

  setText = (text: string): void => {
    this.update({ text });
  };

  setQuality = (quality: QualityLevel): void => {
    this.update({ quality });
  };

  // -- runs ----------------------------------------------------------------------------------

  /** Whether the run button may start a run now (the editor's readiness is the component's). */
  blocked(): string | undefined {
    return blockingReason(this.entry, this.current.options);
  }

  startRun = async (): Promise<void> => {
    const s = this.current;
    const onText = s.items.length === 0;
    if (onText && (!this.takesText || s.text === "")) return;
    if (this.blocked() !== undefined) return;
    const pending = this.deps.loadEngine(this.tool.slug);
    if (!pending) return;
    pending.catch(() => undefined);

    this.abandonRun();
    const run: CurrentRun = { controller: new AbortController(), recordFiles: null, onText };
    this.run = run;
    this.releaseUrls();
    this.lastStep = 0;
    const files = s.items.map((item) => item.file);
    this.update({
      results: [],
      error: null,
      notice: "",
      percent: 0,
      stage: "upload",
      activity: "",
      serverPass: this.online && !this.entry?.partlyLocal,
      state: "working",
      canShare: false,
      lastRun: { onText, fileCount: files.length },
    });
    const options: ToolOptions = { ...this.entry?.defaultOptions, ...s.options };

    if (this.tool.engine === "browser" && !this.tool.openOnly) {
      if (onText || files.some((file) => !this.deps.isSampleFile(file))) {
        const count = onText ? 1 : files.length;
        this.deps.trackRunStart(this.tool.slug, count, true);
        run.recordFiles = count;
      }
    }

    let engine: ToolEngine;
    try {
      engine = await pending;
    } catch (failure) {
      this.runFailed(run, normaliseRunFailure(failure, this.tool.engine, true));
      return;
    }
    if (run.controller.signal.aborted) return;

    const signal = run.controller.signal;
    let outputs: ToolOutput[];
    try {
      outputs = await engine.run({
        files,
        ...(onText ? { text: s.text } : {}),
        options,
        quality: s.quality,
        signal,
        onProgress: (fraction, activity) => {
          if (signal.aborted) return;
          const percent = progressPercent(fraction);
          this.update({ percent, activity: activity ?? "" });
          const step = progressStepToAnnounce(percent, this.lastStep);
          if (step !== undefined) {
            this.lastStep = step;
            this.announce(`${step} percent`);
          }
        },
        onStage: (stage) => {
          if (signal.aborted) return;
          this.update(this.online ? { stage, serverPass: true } : { stage });
        },
      });
    } catch (failure) {
      this.runFailed(run, failure);
      return;
    }
    // A run cancelled meanwhile, or replaced by another, delivers nothing.
    if (signal.aborted || this.run !== run) return;
    this.run = null;
    if (run.recordFiles !== null) this.deps.addRecentRun(this.tool.slug, run.recordFiles, true);
    this.showResults(outputs);
  };

  private showResults(outputs: readonly ToolOutput[]): void {
    const names = uniqueResultNames(outputs.map((output) => output.name));
    const results: ResultItem[] = outputs.map((output, index) => {
      const url = this.deps.createUrl(output.blob);
      this.urls.push(url);
      const item: ResultItem = { name: names[index]!, bytes: output.blob.size, url, blob: output.blob };
      if (output.text !== undefined) item.text = output.text;
      return item;
    });
    this.update({
      results,
      notes: runNotes(outputs),
      allLocal: outputs.length > 0 && outputs.every((output) => output.local === true),
      percent: 100,
      state: "done",
    });
    const canShare = this.deps.canShare;
    if (canShare) {
      void canShare(results).then(
        (yes) => {
          if (this.current.results === results) this.update({ canShare: yes });
        },
        () => undefined,
      );
    }
  }

  private runFailed(run: CurrentRun, failure: unknown): void {
    if (this.run !== run) return;
    const error = normaliseRunFailure(failure, this.tool.engine);
    this.run = null;
    if (error.code === "cancelled") {
      this.returnAfterCancel(run);
      return;
    }
    this.silence();
    this.update({
      state: "error",
      error: { code: error.code, title: ERROR_TITLES[error.code], message: error.userMessage || ERROR_MESSAGES[error.code] },
    });
  }

  /**
   * Cancel returns at once to the files (or the text): the engine is told through the signal,
   * and whatever it still delivers, late result or failure, is dropped.
   */
  cancel = (): void => {
    const run = this.run;
    if (!run || this.current.state !== "working") return;
    this.abandonRun();
    this.returnAfterCancel(run);
  };

  private returnAfterCancel(run: CurrentRun): void {
    this.update({ state: run.onText ? "idle" : "ready", percent: 0 });
    this.announce(run.onText ? "Cancelled. Your text is still here." : "Cancelled. Your files are still here.");
  }

  /** Aborts the current run, if any; whatever it still delivers is dropped. */
  private abandonRun(): void {
    const run = this.run;
    if (!run) return;
    this.run = null;
    run.controller.abort();
  }

  retry = (): void => {
    const error = this.current.error;
    if (!error) return;
    if (RETRYABLE_ERRORS.includes(error.code)) {
      void this.startRun();
      return;
    }
    this.update({ error: null, state: this.current.items.length > 0 ? "ready" : "idle" });
    if (error.code === "password") this.announce("Enter the PDF's password, then try again.");
  };

  reset = (): void => {
    this.abandonRun();
    this.resetTool();
    this.releaseUrls();
    this.pendingAutoRun = false;
    this.update({
      items: [],
      text: "",
      options: this.defaults(),
      results: [],
      percent: 0,
      error: null,
      notice: "",
      state: "idle",
      canShare: false,
    });
    this.announce("Cleared. Add a file to start again.");
  };

  setSampleBusy(busy: boolean): void {
    this.update({ sampleBusy: busy });
  }

  setNotice(notice: string): void {
    this.update({ notice });
  }

  /** The tool page went away: the run is cancelled, addresses released, the tool reset. */
  dispose(): void {
    this.abandonRun();
    this.releaseUrls();
    this.resetTool();
    if (this.announceTimer !== null) this.deps.clearTimer(this.announceTimer);
    this.announceTimer = null;
    this.listeners.clear();
  }

  private resetTool(): void {
    // A failed reset shows nothing.
    this.entry?.reset?.().catch(() => undefined);
  }


  private releaseUrls(): void {
    for (const url of this.urls) this.deps.revokeUrl(url);
    this.urls = [];
    this.deps.resultsReleased?.();
  }
}

/** "Download all": one download, then 400 ms, then the next; none after the last. Returns a stop. */
/**
 * The time between two downloads of Download all: a browser refuses downloads that come too
 * quickly; the host's save flow gathers them into one folder choice only while they come within
 * its quiet time, which a loaded machine can stretch a click past, so there they go at once.
 */
export const DOWNLOAD_GAP_MS = { browser: 400, host: 0 } as const;

export function downloadInTurn<T>(
  items: readonly T[],
  download: (item: T) => void,
  setTimer: (run: () => void, ms: number) => unknown,
  clearTimer: (timer: unknown) => void,
  gapMs: number = DOWNLOAD_GAP_MS.browser,
): () => void {
  if (gapMs === 0) {
    for (const item of items) download(item);
    return () => undefined;
  }
  let timer: unknown = null;
  let stopped = false;
  const next = (index: number) => {
    timer = null;
    if (stopped || index >= items.length) return;
    download(items[index]!);
    if (index + 1 < items.length) timer = setTimer(() => next(index + 1), gapMs);
  };
  next(0);
  return () => {
    stopped = true;
    if (timer !== null) clearTimer(timer);
  };
}

