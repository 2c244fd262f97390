// The loader of the conversion service's engine, which every online tool runs on.

import type { ToolDefinition, ToolEngine } from "../toolkit/contract";
import type { ConversionFacts } from "./conversion-routes";

export function loadServerEngine(slug: string, conversion: ConversionFacts): Promise<ToolEngine> {
  return import("./server").then((module) => module.createServerEngine(slug, conversion));
}

/** An online conversion's definition: its engine is the service's, asked for under the tool's own slug. */
export function serverTool(facts: Omit<ToolDefinition, "engine" | "load">, conversion: ConversionFacts): ToolDefinition {
  return { ...facts, engine: "server", load: () => loadServerEngine(facts.slug, conversion) };
}
