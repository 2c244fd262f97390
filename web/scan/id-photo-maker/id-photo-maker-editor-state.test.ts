import { describe, expect, test } from "vitest";
import { EngineError } from "../../toolkit/errors";
import {
  analysisBlock,
  backgroundChoices,
  chosenBackground,
  CROP_STEP_GRID,
  cropStepAtBound,
  cropStepChange,
  type Analysis,
  type Crop,
  type CropStep,
} from "./id-photo-maker-editor-state";
import { findFormat, type IdPhotoFormat } from "./formats";

const centred: Crop = { zoom: 1, dx: 0, dy: 0 };

describe("crop steps", () => {
  test("the grid holds every step once, reset in the middle, the bottom corners empty", () => {
    expect(CROP_STEP_GRID).toEqual(["smaller", "up", "larger", "left", "reset", "right", null, "down", null]);
  });

  test.each<[CropStep, Crop, Partial<Crop>, boolean]>([
    ["smaller", centred, { zoom: 0.98 }, false],
    ["larger", centred, { zoom: 1.02 }, false],
    ["up", centred, { dy: -0.02 }, false],
    ["down", centred, { dy: 0.02 }, false],
    ["left", centred, { dx: -0.02 }, false],
    ["right", centred, { dx: 0.02 }, false],
    ["reset", { zoom: 1.1, dx: -0.04, dy: 0.06 }, { zoom: 1, dx: 0, dy: 0 }, false],
    // rounded to two decimals, not left with the sum's binary tail
    ["right", { ...centred, dx: 0.1 }, { dx: 0.12 }, false],
    ["larger", { ...centred, zoom: 1.07 }, { zoom: 1.09 }, false],
    // one step short of the bound lands on it; at the bound the button stops
    ["smaller", { ...centred, zoom: 0.86 }, { zoom: 0.85 }, false],
    ["smaller", { ...centred, zoom: 0.85 }, { zoom: 0.85 }, true],
    ["larger", { ...centred, zoom: 1.15 }, { zoom: 1.15 }, true],
    ["up", { ...centred, dy: -0.15 }, { dy: -0.15 }, true],
    ["down", { ...centred, dy: 0.15 }, { dy: 0.15 }, true],
    ["left", { ...centred, dx: -0.15 }, { dx: -0.15 }, true],
    ["right", { ...centred, dx: 0.15 }, { dx: 0.15 }, true],
    // the bound of one direction does not stop the other
    ["larger", { ...centred, zoom: 0.85 }, { zoom: 0.87 }, false],
    ["up", { ...centred, dy: 0.15 }, { dy: 0.13 }, false],
    ["reset", { zoom: 0.85, dx: 0.15, dy: -0.15 }, { zoom: 1, dx: 0, dy: 0 }, false],
  ])("%s from %o sets %o (at its bound: %s)", (step, crop, change, atBound) => {
    expect(cropStepChange(step, crop)).toEqual(change);
    expect(cropStepAtBound(step, crop)).toBe(atBound);
  });
});

describe("background choices", () => {
  const withBackground = (background: string): IdPhotoFormat => ({ ...findFormat("us-2x2"), background });

  test.each([
    ["a white format", "#ffffff", "Format default (White)", ["Light grey", "Light blue", "Blue", "Red"]],
    ["a grey format", "#e6e6e6", "Format default (Light grey)", ["White", "Light blue", "Blue", "Red"]],
    ["a colour not listed", "#123456", "Format default (White)", ["White", "Light grey", "Light blue", "Blue", "Red"]],
  ])("%s: its own colour first, the others, then the photo's own", (_name, colour, first, others) => {
    const choices = backgroundChoices(withBackground(colour));
    expect(choices[0]).toEqual({ value: "default", label: first, swatch: colour });
    expect(choices.slice(1, -1).map((c) => c.label)).toEqual(others);
    expect(choices.at(-1)).toEqual({ value: "keep", label: "Keep my background", swatch: null });
  });

  test.each([
    ["default", "default"],
    ["keep", "keep"],
    ["#1B6DF4", "#1b6df4"],
    ["#e6e6e6", "#e6e6e6"],
    // the format's own colour is its default, not a choice of its own
    ["#ffffff", "default"],
    ["#123456", "default"],
    ["blue", "default"],
  ])("the option %s checks %s", (background, checked) => {
    expect(chosenBackground(backgroundChoices(findFormat("us-2x2")), background)).toBe(checked);
  });
});

describe("what blocks the run", () => {
  test.each<[string, Analysis, string | null]>([
    ["no photo", { status: "idle" }, null],
    ["the analysis running", { status: "running" }, null],
    ["a photo without a face", { status: "failed", error: new EngineError("invalid_file", "No face was found in me.jpg."), message: "No face was found in me.jpg." }, "No face was found in me.jpg. Pick another photo to continue."],
    ["a failure that is no EngineError", { status: "failed", error: null, message: "We couldn't read me.jpg." }, "We couldn't read me.jpg. Pick another photo to continue."],
    ["models that could not load", { status: "failed", error: new EngineError("network", "The models couldn't load."), message: "The models couldn't load." }, null],
  ])("%s", (_name, analysis, reason) => {
    expect(analysisBlock(analysis)).toBe(reason);
  });
});
