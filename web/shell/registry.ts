// How each tool is run, and the contract between the tool page and every tool.

import { useEffect } from "react";
import { findTool, SERVER_TOOLS, type ToolDescriptor } from "./catalogue";
import { loadModule } from "./modules";

export type ToolOptions = Record<string, unknown>;

export interface ToolOutput {
  name: string;
  blob: Blob;
  text?: string;
  note?: string;
  runNote?: string;
  local?: boolean;
}

export type RunStage = "upload" | "process";

export interface RunContext {
  files: File[];
  text?: string;
  options: ToolOptions;
  quality: 0 | 1 | 2;
  signal: AbortSignal;
  /** `activity` names a stage that reports no progress of its own while it runs; the next call without one ends it. */
  onProgress: (fraction: number, activity?: string) => void;
  onStage: (stage: RunStage) => void;
}

export interface ToolEngine {
  run(context: RunContext): Promise<ToolOutput[]>;
}

export type OptionsUpdate = ToolOptions | ((previous: ToolOptions) => ToolOptions);

/** The properties an options editor receives from the tool page (`ToolEditor`). */
export interface ToolEditorProps {
  files: File[];
  options: ToolOptions;
  onChange: (update: OptionsUpdate) => void;
  disabled: boolean;
  text: string;
  onTextChange?: (text: string) => void;
  onAddFiles: (files: File[]) => void;
  onRemoveFile: (index: number) => void;
  onMoveFile: (from: number, to: number) => void;
  /** Says a line through the tool page's polite live region. */
  announce?: (text: string) => void;
}

export type ToolEditor = (props: ToolEditorProps) => unknown;

export interface ToolRegistryEntry {
  load?: () => Promise<ToolEngine>;
  editor?: () => Promise<ToolEditor>;
  idleEditor?: boolean;
  maxFiles?: number;
  defaultOptions?: ToolOptions;
  quality?: boolean;
  onReset?: () => void;
  ownsFileList?: boolean;
  validate?: (options: ToolOptions) => string | undefined;
  autoRun?: boolean;
  input?: "files" | "files-or-text";
  partlyLocal?: boolean;
}

export const DEFAULT_MAX_FILES = 50;
export const SERVER_MAX_FILES = 10;
export const PREVIEW_TOOLS: ReadonlySet<string> = new Set(["document-viewer", "pdf-reader"]);

// ---- module access -------------------------------------------------------------------------

function defaultExport<T>(name: string): () => Promise<T> {
  return () => loadModule(name).then((module) => module.default as T);
}

function namedExport<T>(name: string, exportName: string): () => Promise<T> {
  return () => loadModule(name).then((module) => module[exportName] as T);
}

type ServerEngineFactory = (slug: string) => ToolEngine;

function serverEngine(slug: string): Promise<ToolEngine> {
  return namedExport<ServerEngineFactory>("server", "createServerEngine")().then((create) => create(slug));
}

/** Editor modules are named after the tool's slug followed by "-editor". */
export function editorModuleName(slug: string): string {
  return slug + "-editor";
}

// ---- the registry as data ------------------------------------------------------------------

/** Where a tool's engine and editor come from; "own" is the module named after the slug. */
interface RegistryRow {
  engine: "own" | "server";
  editor?: "own" | "office-to-pdf" | "pdf-to-image";
  maxFiles: number;
  idleEditor?: boolean;
  quality?: boolean;
  ownsFileList?: boolean;
  pdfReady?: boolean;
  autoRun?: boolean;
  input?: "files-or-text";
  partlyLocal?: boolean;
  reset?: "scan-previews" | "print-root";
  defaultOptions?: ToolOptions;
}

/** The table. pdf-to-doc, pdf-to-ppt, pdf-to-xls and document-viewer have no entry. */
export const REGISTRY_TABLE: Readonly<Record<string, RegistryRow>> = {
  "extract-text-ocr": { engine: "own", editor: "own", maxFiles: 10, idleEditor: true },
  "id-photo-maker": {
    engine: "own",
    editor: "own",
    maxFiles: 1,
    idleEditor: true,
    defaultOptions: { spec: "us-2x2", background: "default", zoom: 1, dx: 0, dy: 0, sheet: "none" },
  },
  "scan-document": { engine: "own", editor: "own", maxFiles: 30, idleEditor: true, quality: true, reset: "scan-previews" },
  "scan-id-card": { engine: "own", editor: "own", maxFiles: 2, idleEditor: true, quality: true, reset: "scan-previews" },
  "scan-passport": { engine: "own", editor: "own", maxFiles: 10, idleEditor: true, quality: true, reset: "scan-previews" },
  "scan-qr-code": { engine: "own", editor: "own", maxFiles: 10, idleEditor: true },
  "doc-to-pdf": { engine: "server", editor: "office-to-pdf", maxFiles: 10, defaultOptions: { pdfa: false } },
  "ppt-to-pdf": { engine: "server", editor: "office-to-pdf", maxFiles: 10, defaultOptions: { pdfa: false } },
  "xls-to-pdf": { engine: "server", editor: "office-to-pdf", maxFiles: 10, defaultOptions: { pdfa: false } },
  "pdf-to-txt-ocr": { engine: "own", editor: "own", maxFiles: 1, partlyLocal: true, defaultOptions: { ocr: "auto" } },
  "heic-to-jpg": { engine: "own", maxFiles: 50, quality: true },
  "heic-to-png": { engine: "own", maxFiles: 50 },
  "heic-to-webp": { engine: "own", maxFiles: 50, quality: true },
  "image-to-pdf": { engine: "own", editor: "own", maxFiles: 50, quality: true },
  "pdf-to-jpg": { engine: "own", editor: "pdf-to-image", maxFiles: 1, quality: true, defaultOptions: { pages: "all" } },
  "pdf-to-png": { engine: "own", editor: "pdf-to-image", maxFiles: 1, quality: true, defaultOptions: { pages: "all" } },
  "webp-to-jpg": { engine: "own", maxFiles: 50, quality: true },
  "webp-to-png": { engine: "own", maxFiles: 50 },
  "merge-pdf": {
    engine: "own",
    editor: "own",
    maxFiles: 100,
    ownsFileList: true,
    pdfReady: true,
    defaultOptions: { passwords: {}, skip: [] },
  },
  "sign-pdf": {
    engine: "own",
    editor: "own",
    maxFiles: 1,
    pdfReady: true,
    defaultOptions: { page: 1, mode: "draw", color: "#111827" },
  },
  "split-pdf": {
    engine: "own",
    editor: "own",
    maxFiles: 1,
    pdfReady: true,
    defaultOptions: { mode: "every", ranges: "", picked: [] },
  },
  "remove-pdf-pages": {
    engine: "own",
    editor: "own",
    maxFiles: 1,
    pdfReady: true,
    defaultOptions: { remove: [], ranges: "" },
  },
  "pdf-reader": { engine: "own", maxFiles: 1, autoRun: true },
  "crop-image": { engine: "own", editor: "own", maxFiles: 1, defaultOptions: { aspect: "free", rect: null, key: null } },
  "compress-image": {
    engine: "own",
    editor: "own",
    maxFiles: 50,
    defaultOptions: { mode: "level", level: 1, targetKB: 500, format: "keep" },
  },
  "resize-image": {
    engine: "own",
    editor: "own",
    maxFiles: 50,
    defaultOptions: { unit: "px", width: 1200, height: 900, lock: true, anchor: "width", percent: 50 },
  },
  "split-image": { engine: "own", editor: "own", maxFiles: 1, defaultOptions: { rows: 3, cols: 1 } },
  "ascii-converter": {
    engine: "own",
    editor: "own",
    maxFiles: 1,
    defaultOptions: { width: 100, charset: "standard", invert: false },
  },
  "base64-encoder-decoder": {
    engine: "own",
    editor: "own",
    maxFiles: 1,
    input: "files-or-text",
    defaultOptions: { mode: "encode", format: "plain", urlSafe: false, wrap: false, decodeAs: "auto" },
  },
  "print-pdf": {
    engine: "own",
    editor: "own",
    maxFiles: 1,
    reset: "print-root",
    defaultOptions: { pages: "all", range: "", password: "" },
  },
};

// Resets release what a tool's modules keep between runs; a failed reset shows nothing.
function resetScanPreviews(): void {
  loadModule("scan-pipeline")
    .then((module) => (module.prunePreviews as (keep: string[]) => void)([]))
    .catch(() => undefined);
}

function resetPrintRoot(): void {
  loadModule("utilities-print")
    .then((module) => (module.clearPrintRoot as () => void)())
    .catch(() => undefined);
}

function editorLoader(slug: string, editor: RegistryRow["editor"]): (() => Promise<ToolEditor>) | undefined {
  switch (editor) {
    case "own":
      return defaultExport<ToolEditor>(editorModuleName(slug));
    case "office-to-pdf":
      return defaultExport<ToolEditor>("office-to-pdf");
    case "pdf-to-image":
      return namedExport<ToolEditor>("pdf-to-jpg-controls", "PdfToImageEditor");
    default:
      return undefined;
  }
}

function buildEntry(slug: string, row: RegistryRow): ToolRegistryEntry {
  const entry: ToolRegistryEntry = {
    load: row.engine === "server" ? () => serverEngine(slug) : defaultExport<ToolEngine>(slug),
    maxFiles: row.maxFiles,
  };
  const editor = editorLoader(slug, row.editor);
  if (editor) entry.editor = editor;
  if (row.idleEditor) entry.idleEditor = true;
  if (row.quality) entry.quality = true;
  if (row.ownsFileList) entry.ownsFileList = true;
  if (row.pdfReady) entry.validate = validatePdfReady;
  if (row.autoRun) entry.autoRun = true;
  if (row.input) entry.input = row.input;
  if (row.partlyLocal) entry.partlyLocal = true;
  if (row.reset === "scan-previews") entry.onReset = resetScanPreviews;
  if (row.reset === "print-root") entry.onReset = resetPrintRoot;
  if (row.defaultOptions) entry.defaultOptions = Object.freeze({ ...row.defaultOptions });
  return Object.freeze(entry);
}

export const TOOL_REGISTRY: Readonly<Record<string, ToolRegistryEntry>> = Object.freeze(
  Object.fromEntries(Object.entries(REGISTRY_TABLE).map(([slug, row]) => [slug, buildEntry(slug, row)])),
);

// ---- operations ----------------------------------------------------------------------------

export function toolEntry(slug: string): ToolRegistryEntry | undefined {
  if (!findTool(slug)) return undefined;
  return Object.prototype.hasOwnProperty.call(TOOL_REGISTRY, slug) ? TOOL_REGISTRY[slug] : undefined;
}

// Test builds only: a test may route one tool's engine to the scripted test engine.
function testEngineFor(slug: string): Promise<ToolEngine> | undefined {
  if (!__VORN_TEST_BUILD__) return undefined;
  const script = (globalThis as { __VORN_TEST_ENGINE__?: { slug?: string } }).__VORN_TEST_ENGINE__;
  if (script?.slug !== slug) return undefined;
  return import("./testEngine").then((module) => module.default);
}

/** The tool's engine, loaded on every call (the module loader keeps what it already loaded). */
export function loadEngine(slug: string): Promise<ToolEngine> | undefined {
  const scripted = testEngineFor(slug);
  if (scripted) return scripted;
  const entry = toolEntry(slug);
  if (entry?.load) return entry.load();
  if (SERVER_TOOLS.has(slug)) return serverEngine(slug);
  return undefined;
}

export function filesPerRun(tool: Pick<ToolDescriptor, "slug" | "engine">, entry: ToolRegistryEntry | undefined): number {
  if (PREVIEW_TOOLS.has(tool.slug)) return 1;
  if (tool.engine === "server") {
    return Math.max(1, Math.min(SERVER_MAX_FILES, entry?.maxFiles ?? SERVER_MAX_FILES));
  }
  return Math.max(1, entry?.maxFiles ?? DEFAULT_MAX_FILES);
}

function nonEmptyText(value: unknown): string | undefined {
  return typeof value === "string" && value !== "" ? value : undefined;
}

export function blockingReason(entry: ToolRegistryEntry | undefined, options: ToolOptions): string | undefined {
  const merged: ToolOptions = { ...entry?.defaultOptions, ...options };
  const validated = entry?.validate ? nonEmptyText(entry.validate(merged)) : undefined;
  return validated ?? nonEmptyText(merged.blocked);
}

/** The `validate` of the four PDF page tools: blocked until the editor has opened the PDF. */
export function validatePdfReady(options: ToolOptions): string | undefined {
  if (!("blocked" in options) || options.blocked === undefined) return "Reading the PDF…";
  return nonEmptyText(options.blocked);
}

function reasonOrNone(value: unknown): string | null {
  return nonEmptyText(value) ?? null;
}

/** The update `useBlocked` applies: previous options unchanged when `blocked` already equals the reason. */
export function blockedUpdate(reason: string | null | undefined): (previous: ToolOptions) => ToolOptions {
  const wanted = reasonOrNone(reason);
  return (previous) => (reasonOrNone(previous.blocked) === wanted ? previous : { ...previous, blocked: wanted });
}

/** The update applied when the editor goes away: `blocked` cleared when it holds a sentence. */
export function unblockUpdate(previous: ToolOptions): ToolOptions {
  return nonEmptyText(previous.blocked) ? { ...previous, blocked: null } : previous;
}

/**
 * Called by an editor on every display: writes its reason for blocking the run into `blocked`
 * (absent and the empty text count as none), and clears a reason when the editor goes away.
 */
export function useBlocked(
  reason: string | null | undefined,
  options: ToolOptions,
  setOptions: (update: OptionsUpdate) => void,
): void {
  const wanted = reasonOrNone(reason);
  const current = reasonOrNone(options.blocked);
  useEffect(() => {
    if (current !== wanted) setOptions(blockedUpdate(wanted));
  });
  useEffect(() => () => setOptions(unblockUpdate), [setOptions]);
}
