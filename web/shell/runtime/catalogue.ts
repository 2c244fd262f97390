// The tools, built from the facts each tool declares beside its code, and their five categories.

import type { ToolDefinition } from "../../toolkit/contract";
import { TOOL_LIST } from "./tools";

export interface ToolCategory {
  readonly slug: string;
  readonly name: string;
  readonly color: string;
}

/** A tool as the catalogue lists it: its facts but the loaders, and `url` from its category and slug. */
export type ToolDescriptor = Omit<ToolDefinition, "load" | "run" | "badge" | "samples"> & { readonly url: string };

export const TOOL_CATEGORIES: readonly ToolCategory[] = [
  { slug: "smart-scan", name: "Smart Scan", color: "#2563eb" },
  { slug: "conversion", name: "Conversion", color: "#0e7490" },
  { slug: "pdf-tools", name: "PDF Tools", color: "#b91c1c" },
  { slug: "image-tools", name: "Image Tools", color: "#7c3aed" },
  { slug: "utilities", name: "Utilities", color: "#15803d" },
];

export function toolUrl(categorySlug: string, slug: string): string {
  return "/" + categorySlug + "/" + slug + "/";
}

export const TOOLS: readonly ToolDescriptor[] = Object.freeze(
  TOOL_LIST.map(({ load: _load, run: _run, badge: _badge, samples: _samples, ...facts }): ToolDescriptor =>
    Object.freeze({ ...facts, url: toolUrl(facts.categorySlug, facts.slug) }),
  ),
);

const TOOLS_BY_SLUG: ReadonlyMap<string, ToolDescriptor> = new Map(TOOLS.map((t) => [t.slug, t]));
const CATEGORIES_BY_SLUG: ReadonlyMap<string, ToolCategory> = new Map(TOOL_CATEGORIES.map((c) => [c.slug, c]));

/** The descriptor with exactly this slug, or undefined (stale routes, old Recent runs). */
export function findTool(slug: string): ToolDescriptor | undefined {
  return TOOLS_BY_SLUG.get(slug);
}

export function findCategory(slug: string): ToolCategory | undefined {
  return CATEGORIES_BY_SLUG.get(slug);
}
