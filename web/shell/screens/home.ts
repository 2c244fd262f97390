// What Home shows, worked out without the page: suggested tools for picked files, the
// greeting, times of Recent runs and what each Recent row says.

import { nameExtension } from "../runtime/badges";
import { findCategory, findTool, TOOLS, type ToolDescriptor } from "../runtime/catalogue";
import { handOffFiles } from "../runtime/handoff";
import type { RecentRun } from "../../host/recent";

export type FileKind = "heic" | "webp" | "image" | "pdf" | "word" | "slides" | "sheet";

export const FILE_KIND_TOOLS: Readonly<Record<FileKind, readonly string[]>> = {
  heic: ["heic-to-jpg", "heic-to-png", "image-to-pdf", "heic-to-webp"],
  webp: ["webp-to-jpg", "webp-to-png", "compress-image", "image-to-pdf"],
  image: ["compress-image", "image-to-pdf", "resize-image", "crop-image", "extract-text-ocr"],
  pdf: ["merge-pdf", "sign-pdf", "pdf-to-doc", "split-pdf", "pdf-to-jpg", "remove-pdf-pages"],
  word: ["doc-to-pdf", "document-viewer"],
  slides: ["ppt-to-pdf", "document-viewer"],
  sheet: ["xls-to-pdf", "document-viewer"],
};

export const QUICK_TOOLS: readonly string[] = [
  "heic-to-jpg",
  "merge-pdf",
  "compress-image",
  "image-to-pdf",
  "sign-pdf",
  "scan-document",
];

export const MAX_SUGGESTIONS = 4;

const KIND_BY_EXTENSION: ReadonlyMap<string, FileKind> = new Map(
  (
    [
      ["heic", ["heic", "heif"]],
      ["webp", ["webp"]],
      ["image", ["jpg", "jpeg", "png"]],
      ["pdf", ["pdf"]],
      ["word", ["doc", "docx", "docm", "dotx", "odt", "rtf", "pages"]],
      ["slides", ["ppt", "pptx", "pptm", "potx", "pps", "ppsx", "odp"]],
      ["sheet", ["xls", "xlsx", "xlsm", "xltx", "ods", "csv", "numbers"]],
    ] as const
  ).flatMap(([kind, extensions]) => extensions.map((ext): [string, FileKind] => [ext, kind])),
);

/** The kind of an extension (lower case, without the dot); undefined for any other. */
export function fileKind(extension: string): FileKind | undefined {
  return KIND_BY_EXTENSION.get(extension);
}

const IMAGE_NAME = /\.(jpg|jpeg|png|webp|heic|heif|gif|bmp|tif|tiff|avif)$/;

/** Whether a file name passes an accept string, knowing only the name. */
export function nameMatchesAccept(accept: string, name: string): boolean {
  const entries = accept
    .split(",")
    .map((entry) => entry.trim().toLowerCase())
    .filter((entry) => entry !== "");
  if (entries.length === 0) return true;
  const lower = name.toLowerCase();
  return entries.some((entry) =>
    entry.startsWith(".") ? lower.endsWith(entry) : entry === "image/*" && IMAGE_NAME.test(lower),
  );
}

/** Up to four tools for the picked files; only the first file decides. */
export function suggestTools(files: readonly { name: string }[]): ToolDescriptor[] {
  const name = files[0]?.name ?? "";
  const kind = fileKind(nameExtension(name));
  if (kind !== undefined) {
    const byKind = FILE_KIND_TOOLS[kind]
      .map((slug) => findTool(slug))
      .filter((tool): tool is ToolDescriptor => tool !== undefined && nameMatchesAccept(tool.accept, name))
      .slice(0, MAX_SUGGESTIONS);
    if (byKind.length > 0) return byKind;
  }
  return TOOLS.filter((tool) => tool.accept !== "" && nameMatchesAccept(tool.accept, name)).slice(0, MAX_SUGGESTIONS);
}

/** The second line of a suggestion button. */
export function suggestionNote(tool: ToolDescriptor, index: number): string {
  const base = index === 0 ? "Best match" : (findCategory(tool.categorySlug)?.name ?? "");
  return tool.engine === "server" ? base + " · needs the internet" : base;
}

/** The picked files' head: the first name, then " + N more" for the others. */
export function pickedTitle(files: readonly { name: string }[]): string {
  const first = files[0]?.name ?? "";
  return files.length > 1 ? `${first} + ${files.length - 1} more` : first;
}

/** Hands all picked files to the tool, then opens the tool's page. */
export function openWithTool(
  tool: ToolDescriptor,
  files: readonly File[],
  navigate: (path: string) => void,
  handOff: (slug: string, files: readonly File[]) => void = handOffFiles,
): void {
  handOff(tool.slug, files);
  navigate(tool.url);
}

/**
 * Whether a drag may carry files: the page sees "Files" in most web views, only
 * "text/uri-list" in this one until the host hands the files over with the drop.
 */
export function dragMayCarryFiles(types: readonly string[]): boolean {
  return types.includes("Files") || types.includes("text/uri-list");
}

// ---- times ----------------------------------------------------------------------------------

export function greetingFor(time: Date): string {
  const hour = time.getHours();
  if (hour < 12) return "Good morning";
  if (hour < 18) return "Good afternoon";
  return "Good evening";
}

export interface DateFormatOptions {
  /** The user's locale when left out. */
  locale?: string;
  /** The local time zone when left out. */
  timeZone?: string;
}

const DAY_MS = 86_400_000;

// Making a formatter costs this web view close to a millisecond, and Home formats up to three
// dates for each of its Recent rows; the formatters are kept, one per kind, locale and zone.
const formatters = new Map<string, Intl.DateTimeFormat>();

function formatter(kind: "day" | "clock" | "date", options: DateFormatOptions): Intl.DateTimeFormat {
  const { locale, timeZone } = options;
  // The calendar day is always read in one fixed locale; only its zone tells formatters apart.
  const key = kind + "|" + (kind === "day" ? "" : (locale ?? "")) + "|" + (timeZone ?? "");
  let found = formatters.get(key);
  if (!found) {
    found =
      kind === "day"
        ? new Intl.DateTimeFormat("en-CA", { timeZone, year: "numeric", month: "2-digit", day: "2-digit" })
        : kind === "clock"
          ? new Intl.DateTimeFormat(locale, { timeZone, hour: "numeric", minute: "2-digit" })
          : new Intl.DateTimeFormat(locale, { timeZone, month: "short", day: "numeric" });
    formatters.set(key, found);
  }
  return found;
}

function calendarDay(time: number, options: DateFormatOptions): string {
  return formatter("day", options).format(time);
}

/** "Today, 9:05 AM", "Yesterday, 11:40 PM" or "Dec 12, 8:00 AM" in the user's locale. */
export function formatDayTime(time: number, now: number, options: DateFormatOptions = {}): string {
  const clock = formatter("clock", options).format(time);
  const day = calendarDay(time, options);
  if (day === calendarDay(now, options)) return "Today, " + clock;
  if (day === calendarDay(now - DAY_MS, options)) return "Yesterday, " + clock;
  return formatter("date", options).format(time) + ", " + clock;
}

// ---- Recent rows ----------------------------------------------------------------------------

export interface RecentRowView {
  /** The saved file's extension ("file" without one), or undefined to show the tool's badge. */
  badgeExt: string | undefined;
  title: string;
  toolName: string;
  saved: boolean;
  /** "reveal" inside the host for a saved path; "run-again" for a catalogued tool. */
  action: { kind: "reveal"; path: string } | { kind: "run-again"; url: string } | { kind: "none" };
}

const text = (value: unknown): string | null => (typeof value === "string" && value !== "" ? value : null);

export function recentRowView(run: RecentRun, native: boolean): RecentRowView {
  const tool = findTool(String(run.tool));
  const name = text(run.name);
  const path = text(run.path);
  const count = typeof run.savedCount === "number" ? run.savedCount : 0;
  let action: RecentRowView["action"] = { kind: "none" };
  if (native && path !== null) action = { kind: "reveal", path };
  else if (tool) action = { kind: "run-again", url: tool.url };
  return {
    badgeExt: name === null ? undefined : nameExtension(name) || "file",
    title: name === null ? "Not saved from Vorn" : count > 1 ? `${name} + ${count - 1} more` : name,
    toolName: tool?.name ?? String(run.tool),
    saved: run.saved === true,
    action,
  };
}
