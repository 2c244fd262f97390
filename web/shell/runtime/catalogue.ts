// The 34 tools, built from the facts each tool declares beside its code, and their five categories.

import type { EngineKind } from "../../toolkit/contract";
import { TOOL_LIST } from "./tools";

export interface ToolCategory {
  readonly slug: string;
  readonly name: string;
  readonly color: string;
}

/** A tool as the catalogue lists it; `url` is derived from its category and slug. */
export interface ToolDescriptor {
  readonly slug: string;
  readonly name: string;
  readonly categorySlug: string;
  readonly verb: string;
  readonly accept: string;
  readonly from?: string;
  readonly to?: string;
  readonly related: readonly [string, string, string];
  readonly url: string;
  readonly engine: EngineKind;
}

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
  TOOL_LIST.map(
    ({ slug, name, categorySlug, verb, accept, from, to, related, engine }): ToolDescriptor =>
      Object.freeze({
        slug,
        name,
        categorySlug,
        verb,
        accept,
        ...(from === undefined ? {} : { from }),
        ...(to === undefined ? {} : { to }),
        related,
        url: toolUrl(categorySlug, slug),
        engine,
      }),
  ),
);

export const SERVER_TOOLS: ReadonlySet<string> = new Set(TOOL_LIST.filter((t) => t.engine === "server").map((t) => t.slug));

/** Online tools that read what they can on this computer and send only the rest. */
export const PARTLY_LOCAL_TOOLS: ReadonlySet<string> = new Set(TOOL_LIST.filter((t) => t.partlyLocal).map((t) => t.slug));
const TOOLS_BY_SLUG: ReadonlyMap<string, ToolDescriptor> = new Map(TOOLS.map((t) => [t.slug, t]));
const CATEGORIES_BY_SLUG: ReadonlyMap<string, ToolCategory> = new Map(TOOL_CATEGORIES.map((c) => [c.slug, c]));

/** The descriptor with exactly this slug, or undefined (stale routes, old Recent runs). */
export function findTool(slug: string): ToolDescriptor | undefined {
  return TOOLS_BY_SLUG.get(slug);
}

export function findCategory(slug: string): ToolCategory | undefined {
  return CATEGORIES_BY_SLUG.get(slug);
}
