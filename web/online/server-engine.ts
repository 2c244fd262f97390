// The loader of the conversion service's engine, which every online tool runs on.

import type { ToolEngine } from "../toolkit/contract";
import type { ConversionFacts } from "./conversion-routes";

export function loadServerEngine(slug: string, conversion: ConversionFacts): Promise<ToolEngine> {
  return import("./server").then((module) => module.createServerEngine(slug, conversion));
}
