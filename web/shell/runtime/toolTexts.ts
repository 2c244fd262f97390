// What the tool widget says, without the DOM: file intake, the texts worked out from the tool,
// result names and notes, progress steps, and the views of long texts.

import type { ToolOutput, ToolTexts } from "../../toolkit/contract";
import { countNoun } from "../../toolkit/format";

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
  partlyLocal?: boolean;
  texts?: ToolTexts;
  preview?: boolean;
  openOnly?: boolean;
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

type DropFacts = Pick<ToolView, "engine" | "accept" | "from" | "to" | "texts">;

export function dropNoun(tool: Pick<ToolView, "accept" | "from" | "texts">): string {
  if (tool.texts?.dropNoun !== undefined) return tool.texts.dropNoun;
  if (tool.from !== undefined && tool.from !== "Image") return `${tool.from} files`;
  if (tool.from === "Image" || tool.accept === "image/*" || tool.accept.startsWith(".jpg")) return "images";
  if (tool.accept === ".pdf") return "PDF files";
  return "your files";
}

export function dropTitle(tool: DropFacts): string {
  return tool.texts?.dropTitle ?? `Drop ${dropNoun(tool)} here`;
}

export function limitsText(perRun: number, online: boolean): string {
  if (perRun === 1) return online ? `one file, up to ${SERVER_MAX_MB} MB` : "one file";
  return online ? `up to ${perRun} files, ${SERVER_MAX_MB} MB each` : `up to ${perRun} files at a time`;
}

export function dropHint(tool: DropFacts, perRun: number): string {
  if (tool.texts?.dropHint !== undefined) return tool.texts.dropHint;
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
  created: "Created on this computer. Nothing left it.",
  createdText: "Created on this computer. Nothing was sent anywhere.",
} as const;

/** The results heading when the widget names one; otherwise the panel's own. */
export function resultsHeading(tool: Pick<ToolView, "texts">, results: readonly { text?: string }[]): string | undefined {
  if (tool.texts?.resultsHeading !== undefined) return tool.texts.resultsHeading;
  if (results.length === 1 && results[0]!.text !== undefined) return "Done, your result is ready";
  return undefined;
}

export function resultsNote(
  tool: Pick<ToolView, "engine" | "texts">,
  run: { fileCount: number; onText: boolean; allLocal: boolean },
): string {
  if (tool.engine === "server" && !run.allLocal) {
    return (
      tool.texts?.serverNote ??
      `Your ${run.fileCount === 1 ? "file was" : "files were"} deleted from our server when the conversion finished.`
    );
  }
  return tool.texts?.localNote ?? (run.onText ? LOCAL_NOTES.createdText : LOCAL_NOTES.created);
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
  const replaced = insertedText(text, start, end, pasted);
  return replaced.length <= TEXT_ENTRY_MAX_CHARS ? null : replaced;
}

/** The text with the selection from `start` to `end` replaced by `inserted`. */
export function insertedText(text: string, start: number, end: number, inserted: string): string {
  const from = Math.max(0, Math.min(start, end, text.length));
  const to = Math.min(Math.max(start, end), text.length);
  return text.slice(0, from) + inserted + text.slice(to);
}

/** Whether the text holds right-to-left letters (Hebrew, Arabic and their neighbours). */
export function hasRightToLeftText(text: string): boolean {
  return /[\u0590-\u08ff\ufb1d-\ufdff\ufe70-\ufefc]/.test(text);
}
