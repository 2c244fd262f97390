// The loader of the conversion service's engine, which every online tool runs on.

import type { ToolEngine } from "../toolkit/contract";

export function loadServerEngine(slug: string): Promise<ToolEngine> {
  return import("./server").then((module) => module.createServerEngine(slug));
}
