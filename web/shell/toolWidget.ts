// What the tool widget decides, without the DOM: file intake, the texts worked out from the
// tool, result names and notes, progress steps, and the session that runs one tool
// (`ToolSession`), which the component only draws.

import { ERROR_MESSAGES, ERROR_TITLES, RETRYABLE_ERRORS, normaliseRunFailure, type EngineErrorCode } from "./errors";
import {
  blockingReason,
  type OptionsUpdate,
  type RunStage,
  type ToolEngine,
  type ToolOptions,
  type ToolOutput,
  type ToolRegistryEntry,
} from "./registry";

/** What the tool page hands the widget, built from the tool's descriptor. */
export interface ToolView {
  slug: string;
  name: string;
  url: string;
  categorySlug: string;
  engine: "browser" | "server";
  verb: string;
  accept: string;
  from?: string;
  to?: string;
  related: { name: string; url: string }[];
}

// ---- helpers ---------------------------------------------------------------------------------

/** The per-file limit of the conversion service, in megabytes; the widget only names it. */
export const SERVER_MAX_MB = 30;

const IMAGE_NAME_ENDINGS = [".jpg", ".jpeg", ".png", ".webp", ".heic", ".heif", ".gif", ".bmp", ".tif", ".tiff", ".avif"];

export function matchesAccept(file: { name: string; type?: string }, accept: string): boolean {
  const entries = accept
    .split(",")
    .map((entry) => entry.trim().toLowerCase())
    .filter((entry) => entry !== "");
  if (entries.length === 0) return true;
  const name = file.name.toLowerCase();
  const type = (file.type ?? "").toLowerCase();
  return entries.some((entry) => {
    if (entry.startsWith(".")) return name.endsWith(entry);
    if (entry.endsWith("/*")) {
      if (type !== "") return type.startsWith(entry.slice(0, -1));
      return entry === "image/*" && IMAGE_NAME_ENDINGS.some((ending) => name.endsWith(ending));
    }
    return type === entry;
  });
}

/** "PDF", "HEIC or HEIF", "JPG, JPEG, PNG or WEBP"; "" when the accept text names no extension. */
export function acceptLabel(accept: string): string {
  const labels = accept
    .split(",")
    .map((entry) => entry.trim())
    .filter((entry) => entry.startsWith("."))
    .map((entry) => entry.slice(1).toUpperCase());
  if (labels.length <= 1) return labels[0] ?? "";
  return labels.slice(0, -1).join(", ") + " or " + labels[labels.length - 1];
}

export function countNoun(n: number, noun = "file"): string {
  return `${n} ${noun}${n === 1 ? "" : "s"}`;
}

export function formatBytes(n: number): string {
  if (n < 1000) return n === 1 ? "1 byte" : `${n} bytes`;
  if (n > 1048576) return `${(n / 1048576).toFixed(1)} MB`;
  return `${Math.max(1, Math.round(n / 1024))} KB`;
}

export const VERB_PROGRESSIVE: Readonly<Record<string, string>> = {
  Convert: "Converting",
  Merge: "Merging",
  Split: "Splitting",
  "Remove pages": "Removing pages",
  Sign: "Signing",
  Crop: "Cropping",
  Resize: "Resizing",
  Compress: "Compressing",
  Print: "Printing",
  Scan: "Scanning",
  Extract: "Extracting",
  Open: "Opening",
  Create: "Creating",
};

export function progressiveVerb(verb: string): string {
  return Object.prototype.hasOwnProperty.call(VERB_PROGRESSIVE, verb) ? VERB_PROGRESSIVE[verb]! : "Processing";
}

type ToolTexts = Pick<ToolView, "slug" | "categorySlug" | "engine" | "verb" | "accept" | "from" | "to">;

export function dropNoun(tool: Pick<ToolView, "slug" | "accept" | "from">): string {
  if (tool.from !== undefined && tool.from !== "Image") return `${tool.from} files`;
  if (tool.from === "Image" || tool.accept === "image/*" || tool.accept.startsWith(".jpg")) return "images";
  if (tool.accept === ".pdf") return "PDF files";
  if (tool.slug === "document-viewer") return "a document, deck or spreadsheet";
  return "your files";
}

export const DROP_TITLES: Readonly<Record<string, string>> = {
  "id-photo-maker": "Drop your photo here",
  "scan-qr-code": "Drop a photo of the QR code",
};

const isSmartScan = (tool: Pick<ToolView, "categorySlug">) => tool.categorySlug === "smart-scan";

export function dropTitle(tool: ToolTexts): string {
  if (isSmartScan(tool)) return DROP_TITLES[tool.slug] ?? "Drop a photo of your document";
  return `Drop ${dropNoun(tool)} here`;
}

export function limitsText(perRun: number, online: boolean): string {
  if (perRun === 1) return online ? `one file, up to ${SERVER_MAX_MB} MB` : "one file";
  return online ? `up to ${perRun} files, ${SERVER_MAX_MB} MB each` : `up to ${perRun} files at a time`;
}

export function dropHint(tool: ToolTexts, perRun: number): string {
  if (isSmartScan(tool)) return "JPG, PNG or HEIC";
  const limits = limitsText(perRun, tool.engine === "server");
  return tool.from !== undefined && tool.to !== undefined ? `${tool.from} → ${tool.to} · ${limits}` : limits;
}

/** The run button's label without its arrow: "Convert 3 files to JPG", "Remove pages". */
export function runButtonLabel(tool: Pick<ToolView, "verb" | "to">, n: number): string {
  const base = n === 0 || tool.verb.includes(" ") ? tool.verb : `${tool.verb} ${countNoun(n)}`;
  return tool.to !== undefined ? `${base} to ${tool.to}` : base;
}

export function progressLabel(tool: Pick<ToolView, "verb">, n: number): string {
  const verb = progressiveVerb(tool.verb);
  return n === 0 || tool.verb.includes(" ") ? `${verb}…` : `${verb} ${countNoun(n)}…`;
}

export const LOCAL_NOTES = {
  opened: "Opened on this computer. Nothing left it.",
  created: "Created on this computer. Nothing left it.",
  createdText: "Created on this computer. Nothing was sent anywhere.",
} as const;

/** The results heading when the widget names one; otherwise the panel's own. */
export function resultsHeading(slug: string, results: readonly { text?: string }[]): string | undefined {
  if (slug === "pdf-reader") return "Your PDF is open";
  if (results.length === 1 && results[0]!.text !== undefined) return "Done, your result is ready";
  return undefined;
}

export function resultsNote(
  tool: Pick<ToolView, "slug" | "engine">,
  run: { fileCount: number; onText: boolean; allLocal: boolean },
): string {
  if (tool.slug === "pdf-reader") return LOCAL_NOTES.opened;
  if (tool.engine === "server" && !run.allLocal) {
    if (tool.slug === "document-viewer") {
      return "Rendered for viewing. Your file was deleted from our server when rendering finished.";
    }
    return `Your ${run.fileCount === 1 ? "file was" : "files were"} deleted from our server when the conversion finished.`;
  }
  return run.onText ? LOCAL_NOTES.createdText : LOCAL_NOTES.created;
}

/** The badge key of a file name: the text after the last "." unless that dot begins the name. */
export function fileBadgeExt(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 && dot < name.length - 1 ? name.slice(dot + 1).toLowerCase() : "file";
}

// ---- intake ----------------------------------------------------------------------------------

export interface Intake<T> {
  /** The files that join the list, in order. */
  taken: T[];
  /** The items that stay (none on a one-file tool: a new file replaces the chosen one). */
  kept: number;
  rejected: number;
  over: number;
  notice: string;
  /** What the live region says; "" when nothing is to be said. */
  announcement: string;
}

export function intakeFiles<T extends { name: string; type?: string }>(
  files: readonly T[],
  accept: string,
  perRun: number,
  currentCount: number,
): Intake<T> {
  const accepted = files.filter((file) => matchesAccept(file, accept));
  const rejected = files.length - accepted.length;
  const kept = perRun === 1 ? 0 : currentCount;
  const room = Math.max(0, perRun - kept);
  const taken = accepted.slice(0, room);
  const over = accepted.length - taken.length;
  const notices: string[] = [];
  if (rejected > 0) {
    const kinds = acceptLabel(accept) || "supported";
    notices.push(`Skipped ${countNoun(rejected)} that ${rejected === 1 ? "isn't" : "aren't"} ${kinds}.`);
  }
  if (over > 0) notices.push(`This tool takes up to ${countNoun(perRun)} at a time.`);
  const notice = notices.join(" ");
  const announcement = taken.length > 0 ? `${countNoun(taken.length)} added. ${notice}`.trim() : notice;
  return { taken, kept, rejected, over, notice, announcement };
}

// ---- results ---------------------------------------------------------------------------------

function splitExtension(name: string): [string, string] {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ""];
}

/**
 * Output names made unique in the run without regard to case: a later name seen before becomes
 * "<stem> (k)<extension>" with k its count, raised further while that name is itself taken
 * (outputs a.png, a.png and "a (2).png" must not end with two "a (2).png").
 */
export function uniqueResultNames(names: readonly string[]): string[] {
  const counts = new Map<string, number>();
  const used = new Set<string>();
  return names.map((name) => {
    const key = name.toLowerCase();
    const count = (counts.get(key) ?? 0) + 1;
    counts.set(key, count);
    if (count === 1 && !used.has(key)) {
      used.add(key);
      return name;
    }
    const [stem, extension] = splitExtension(name);
    let k = Math.max(2, count);
    let candidate = `${stem} (${k})${extension}`;
    while (used.has(candidate.toLowerCase())) candidate = `${stem} (${++k})${extension}`;
    used.add(candidate.toLowerCase());
    return candidate;
  });
}

/** The notes and run notes of the outputs, in order, empty ones dropped, each text once. */
export function runNotes(outputs: readonly Pick<ToolOutput, "note" | "runNote">[]): string[] {
  const notes: string[] = [];
  for (const output of outputs) {
    for (const text of [output.note, output.runNote]) {
      if (text && !notes.includes(text)) notes.push(text);
    }
  }
  return notes;
}

// ---- progress --------------------------------------------------------------------------------

export function progressPercent(fraction: number): number {
  const percent = Math.round(fraction * 100);
  return Number.isFinite(percent) ? Math.min(100, Math.max(0, percent)) : 0;
}

/**
 * The line under the progress label while a stage without progress of its own runs, with the
 * seconds it has run so far: "Writing the WEBP file… 12 s".
 */
export function activityLine(activity: string, seconds: number): string {
  if (seconds < 1) return `${activity}…`;
  const minutes = Math.floor(seconds / 60);
  return minutes === 0 ? `${activity}… ${seconds} s` : `${activity}… ${minutes} min ${seconds % 60} s`;
}

/** The step to announce for this percent (25, 50 or 75, each once a run), or none. */
export function progressStepToAnnounce(percent: number, lastAnnounced: number): number | undefined {
  const step = Math.floor(percent / 25) * 25;
  return step > lastAnnounced && step < 100 ? step : undefined;
}

// ---- the session -----------------------------------------------------------------------------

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
      this.callOnReset();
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

    if (this.tool.engine === "browser" && this.tool.slug !== "pdf-reader") {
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
    this.callOnReset();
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
    this.callOnReset();
    if (this.announceTimer !== null) this.deps.clearTimer(this.announceTimer);
    this.announceTimer = null;
    this.listeners.clear();
  }

  private callOnReset(): void {
    try {
      this.entry?.onReset?.();
    } catch {
      // a failed reset shows nothing
    }
  }

  private releaseUrls(): void {
    for (const url of this.urls) this.deps.revokeUrl(url);
    this.urls = [];
    this.deps.resultsReleased?.();
  }
}

/** "Download all": one download, then 400 ms, then the next; none after the last. Returns a stop. */
export function downloadInTurn<T>(
  items: readonly T[],
  download: (item: T) => void,
  setTimer: (run: () => void, ms: number) => unknown,
  clearTimer: (timer: unknown) => void,
  gapMs = 400,
): () => void {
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

// ---- text results ----------------------------------------------------------------------------

export const TEXT_RESULT_MAX_CHARS = 100000;

export interface TextResultView {
  shown: string;
  clipped: boolean;
  rows: number;
  /** The sentence under a clipped text; "" when nothing was clipped. */
  clipNote: string;
}

export function textResultView(text: string): TextResultView {
  const clipped = text.length > TEXT_RESULT_MAX_CHARS;
  const shown = clipped ? text.slice(0, TEXT_RESULT_MAX_CHARS) : text;
  const lines = shown.split("\n").length;
  const rows = Math.min(14, Math.max(3, lines));
  const grouped = (n: number) => n.toLocaleString("en-US");
  const clipNote = clipped
    ? `Showing the first ${grouped(TEXT_RESULT_MAX_CHARS)} of ${grouped(text.length)} characters. Copy text and the download have all of it.`
    : "";
  return { shown, clipped, rows, clipNote };
}

// ---- the text box ----------------------------------------------------------------------------

/**
 * Text longer than this is not put into the text box whole: the web view lays out one long
 * line for seconds to minutes (a pasted `base64 -w0` line of 8 MB blocks the window for half a
 * minute). The box then shows its start, read-only, and the run takes all of it.
 */
export const TEXT_ENTRY_MAX_CHARS = 100000;
/** How much of such a text the box shows. */
export const TEXT_ENTRY_PREVIEW_CHARS = 2000;

export interface TextEntryView {
  /** What the box holds. */
  shown: string;
  /** The text is longer than the box takes: the box is read-only and shows its start. */
  clipped: boolean;
  /** The sentence under a clipped text; "" when nothing was clipped. */
  note: string;
}

export function textEntryView(text: string): TextEntryView {
  if (text.length <= TEXT_ENTRY_MAX_CHARS) return { shown: text, clipped: false, note: "" };
  const grouped = (n: number) => n.toLocaleString("en-US");
  return {
    shown: text.slice(0, TEXT_ENTRY_PREVIEW_CHARS) + "…",
    clipped: true,
    note: `Showing the first ${grouped(TEXT_ENTRY_PREVIEW_CHARS)} of ${grouped(text.length)} characters. The run uses all of it.`,
  };
}

/**
 * The text after a paste replaces the selection from `start` to `end`, when that text is too
 * long for the box (the page then takes the paste over); null when the box may take it itself.
 */
export function longPaste(text: string, start: number, end: number, pasted: string): string | null {
  const from = Math.max(0, Math.min(start, end, text.length));
  const to = Math.min(Math.max(start, end), text.length);
  if (text.length - (to - from) + pasted.length <= TEXT_ENTRY_MAX_CHARS) return null;
  return text.slice(0, from) + pasted + text.slice(to);
}

/** Whether the text holds right-to-left letters (Hebrew, Arabic and their neighbours). */
export function hasRightToLeftText(text: string): boolean {
  return /[\u0590-\u08ff\ufb1d-\ufdff\ufe70-\ufefc]/.test(text);
}
