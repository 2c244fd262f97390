// The sidebar's tool search.

import { TOOL_CATEGORIES, TOOLS, type ToolCategory, type ToolDescriptor } from "../runtime/catalogue";

/** Every white-space-separated piece of the query occurs in the tool's name, slug words or formats. */
export function matchesSearch(tool: ToolDescriptor, query: string): boolean {
  const pieces = query.toLowerCase().split(/\s+/).filter((piece) => piece !== "");
  if (pieces.length === 0) return true;
  const haystack = [tool.name, tool.slug.replace(/-/g, " "), tool.from ?? "", tool.to ?? ""].join(" ").toLowerCase();
  return pieces.every((piece) => haystack.includes(piece));
}

export interface ToolGroup {
  category: ToolCategory;
  tools: ToolDescriptor[];
}

/** The groups of the tool list for the field's text: categories in order, empty ones left out. */
export function toolGroups(fieldText: string): ToolGroup[] {
  const query = fieldText.trim();
  return TOOL_CATEGORIES.map((category) => ({
    category,
    tools: TOOLS.filter((tool) => tool.categorySlug === category.slug && matchesSearch(tool, query)),
  })).filter((group) => group.tools.length > 0);
}

/** The first tool listed, which Enter opens. */
export function firstListedTool(groups: readonly ToolGroup[]): ToolDescriptor | undefined {
  return groups[0]?.tools[0];
}
