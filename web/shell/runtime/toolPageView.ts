// What the tool page says about a tool, without the DOM.

import { findTool, type ToolDescriptor } from "./catalogue";
import type { PillTone } from "./StatusPill";
import type { ToolView } from "./toolTexts";

export function toolView(tool: ToolDescriptor): ToolView {
  const view: ToolView = {
    slug: tool.slug,
    name: tool.name,
    url: tool.url,
    categorySlug: tool.categorySlug,
    engine: tool.engine,
    verb: tool.verb,
    accept: tool.accept,
    related: tool.related.flatMap((slug) => {
      const related = findTool(slug);
      return related ? [{ name: related.name, url: related.url }] : [];
    }),
  };
  if (tool.partlyLocal) view.partlyLocal = true;
  if (tool.texts) view.texts = tool.texts;
  if (tool.preview) view.preview = true;
  if (tool.openOnly) view.openOnly = true;
  if (tool.from !== undefined && tool.to !== undefined) {
    view.from = tool.from;
    view.to = tool.to;
  }
  return view;
}

export interface RunLocationNote {
  tone: PillTone;
  pill: string;
  line: string;
}

export function runLocationNote(tool: Pick<ToolView, "engine" | "partlyLocal">, deviceNoun: string): RunLocationNote {
  if (tool.partlyLocal) {
    return {
      tone: "muted",
      pill: `Text pages on this ${deviceNoun} · scanned pages need the internet`,
      line: "Pages that already contain text are read on this computer. Scanned pages go through Vorn's secure server pass and are deleted when the reading finishes.",
    };
  }
  if (tool.engine === "server") {
    return {
      tone: "amber",
      pill: "Needs the internet · secure server pass",
      line: "The file goes through Vorn's secure server pass and is deleted when the conversion finishes.",
    };
  }
  return {
    tone: "online",
    pill: `Runs on this ${deviceNoun} · nothing uploaded`,
    line: "Works offline. Your files stay on this computer.",
  };
}

export interface QualityLabels {
  label: string;
  options: [string, string, string];
}

export function qualityLabels(tool: Pick<ToolView, "categorySlug" | "from">): QualityLabels {
  if (tool.categorySlug === "image-tools" || tool.from !== undefined) {
    return { label: "Quality", options: ["Full", "Balanced", "Small"] };
  }
  return { label: "Output", options: ["Original", "Compact", "Smallest"] };
}

/** The first sentence of the save note under the tool card. */
export function saveNoteText(saveFolder: string | null, shorten: (path: string) => string): string {
  return saveFolder ? `Save dialogs open in ${shorten(saveFolder)}.` : "You choose where each result is saved.";
}
