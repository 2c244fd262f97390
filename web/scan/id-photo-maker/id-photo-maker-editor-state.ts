// The ID photo editor's rules apart from its panels: the format's summary and the list's groups,
// the crop steps and their bounds, the background choices, and when a photo blocks the run.

import type { EngineError } from "../../toolkit/errors";
import { SHIFT_RANGE, ZOOM_RANGE } from "./composition";
import type { PhotoAnalysis } from "./face";
import { BACKGROUND_OPTIONS, COMMON_FORMATS, COUNTRY_FORMATS, headRangeMm, mmLabel, type Band, type IdPhotoFormat } from "./formats";

export type Analysis = { status: "idle" } | { status: "running" } | { status: "ready"; analysis: PhotoAnalysis } | { status: "failed"; error: EngineError | null; message: string };

/** What blocks the run: a photo that could not be read; not models that could not be loaded. */
export function analysisBlock(analysis: Analysis): string | null {
  return analysis.status === "failed" && analysis.error?.code !== "network" ? `${analysis.message} Pick another photo to continue.` : null;
}

export function formatSummary(f: IdPhotoFormat): string {
  const [low, high] = headRangeMm(f);
  return `${mmLabel(f.widthMm)} x ${mmLabel(f.heightMm)} mm, ${f.widthPx} x ${f.heightPx} px at ${f.dpi} dpi, up to ${f.maxKb} KB. Head (chin to top of hair) ${mmLabel(low)} to ${mmLabel(high)} mm.`;
}

/** The two groups of the format list for a search text; the current format first when hidden. */
export function formatGroups(search: string, current: IdPhotoFormat) {
  const q = search.trim().toLowerCase();
  const common = COMMON_FORMATS.filter((f) => f.label.toLowerCase().includes(q));
  const country = COUNTRY_FORMATS.filter((f) => f.label.toLowerCase().includes(q) || f.id.toLowerCase() === q);
  const hidden = ![...common, ...country].includes(current);
  return { common, country, hidden };
}

export type Crop = { zoom: number; dx: number; dy: number };

export type CropStep = "smaller" | "up" | "larger" | "left" | "reset" | "right" | "down";

/** The steps' 3 x 3 grid, row by row; null is an empty cell. */
export const CROP_STEP_GRID: readonly (CropStep | null)[] = ["smaller", "up", "larger", "left", "reset", "right", null, "down", null];

const STEP_MOVES: Readonly<Record<Exclude<CropStep, "reset">, { option: keyof Crop; delta: number }>> = {
  smaller: { option: "zoom", delta: -0.02 },
  larger: { option: "zoom", delta: 0.02 },
  up: { option: "dy", delta: -0.02 },
  down: { option: "dy", delta: 0.02 },
  left: { option: "dx", delta: -0.02 },
  right: { option: "dx", delta: 0.02 },
};

const rangeOf = (option: keyof Crop): Band => (option === "zoom" ? ZOOM_RANGE : SHIFT_RANGE);

const stepped = (value: number, delta: number, [low, high]: Band) => Math.min(high, Math.max(low, Math.round((value + delta) * 100) / 100));

/** The options a step sets: one value moved by 0.02 within its range, or the crop reset. */
export function cropStepChange(step: CropStep, crop: Crop): Partial<Crop> {
  if (step === "reset") return { zoom: 1, dx: 0, dy: 0 };
  const { option, delta } = STEP_MOVES[step];
  return { [option]: stepped(crop[option], delta, rangeOf(option)) };
}

/** Whether a step's value already stands at the bound it moves towards. */
export function cropStepAtBound(step: CropStep, crop: Crop): boolean {
  if (step === "reset") return false;
  const { option, delta } = STEP_MOVES[step];
  const [low, high] = rangeOf(option);
  return delta < 0 ? crop[option] <= low : crop[option] >= high;
}

export interface BackgroundChoice {
  value: string;
  label: string;
  swatch: string | null;
}

/** The format's own colour first, the other colours, then the photo's own background. */
export function backgroundChoices(format: IdPhotoFormat): BackgroundChoice[] {
  const own = BACKGROUND_OPTIONS.find((o) => o.color === format.background);
  return [
    { value: "default", label: `Format default (${own?.label ?? "White"})`, swatch: format.background },
    ...BACKGROUND_OPTIONS.filter((o) => o.color !== format.background).map((o) => ({ value: o.color, label: o.label, swatch: o.color })),
    { value: "keep", label: "Keep my background", swatch: null },
  ];
}

/** The choice the option names, whatever its case; the format's default for any other value. */
export function chosenBackground(choices: readonly BackgroundChoice[], background: string): string {
  return choices.find((b) => b.value.toLowerCase() === background.toLowerCase())?.value ?? "default";
}
