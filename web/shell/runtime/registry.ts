// How each tool is run: the registry entries the tool page reads, built from the tools' own facts.

import type { ToolDefinition, ToolEngine, ToolOptions, ToolRunFacts } from "../../toolkit/contract";
import { nonEmptyText } from "../../toolkit/use-blocked";
import { findTool, type ToolDescriptor } from "./catalogue";
import { TOOL_LIST } from "./tools";

/** How the tool page runs a tool: the run facts its folder declares, with its engine's loader. */
export interface ToolRegistryEntry extends Readonly<ToolRunFacts> {
  readonly load: () => Promise<ToolEngine>;
  readonly partlyLocal?: boolean;
}

export const DEFAULT_MAX_FILES = 50;
export const SERVER_MAX_FILES = 10;

/** The entry of a tool that declares how it runs; a tool without run facts has none. */
export function registryEntry(tool: ToolDefinition): ToolRegistryEntry | undefined {
  const run = tool.run;
  if (!run) return undefined;
  return Object.freeze({
    ...run,
    ...(run.defaultOptions ? { defaultOptions: Object.freeze({ ...run.defaultOptions }) } : {}),
    ...(tool.partlyLocal ? { partlyLocal: true } : {}),
    load: tool.load,
  });
}

function buildRegistry(tools: readonly ToolDefinition[]): Readonly<Record<string, ToolRegistryEntry>> {
  const entries: Record<string, ToolRegistryEntry> = {};
  for (const tool of tools) {
    const entry = registryEntry(tool);
    if (entry) entries[tool.slug] = entry;
  }
  return Object.freeze(entries);
}

export const TOOL_REGISTRY: Readonly<Record<string, ToolRegistryEntry>> = buildRegistry(TOOL_LIST);

const DEFINITIONS: ReadonlyMap<string, ToolDefinition> = new Map(TOOL_LIST.map((tool) => [tool.slug, tool]));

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
  return DEFINITIONS.get(slug)?.load();
}

export function filesPerRun(tool: Pick<ToolDescriptor, "engine" | "preview">, entry: Pick<ToolRegistryEntry, "maxFiles"> | undefined): number {
  if (tool.preview) return 1;
  if (tool.engine === "server") {
    return Math.max(1, Math.min(SERVER_MAX_FILES, entry?.maxFiles ?? SERVER_MAX_FILES));
  }
  return Math.max(1, entry?.maxFiles ?? DEFAULT_MAX_FILES);
}

/** What blocks a PDF page tool (`pdfReady`): the editor has not opened the PDF yet, or its reason. */
export function validatePdfReady(options: ToolOptions): string | undefined {
  if (!("blocked" in options) || options.blocked === undefined) return "Reading the PDF…";
  return nonEmptyText(options.blocked);
}


export function blockingReason(entry: Pick<ToolRegistryEntry, "defaultOptions" | "pdfReady"> | undefined, options: ToolOptions): string | undefined {
  const merged: ToolOptions = { ...entry?.defaultOptions, ...options };
  const validated = entry?.pdfReady ? validatePdfReady(merged) : undefined;
  return validated ?? nonEmptyText(merged.blocked);
}
