import { describe, expect, it } from "vitest";
import { calibrateWith, calibrationRandom, makeCalibrationImage } from "./jpeg-calibration";

describe("calibration", () => {
  it("reproduces the reference generator and test image", () => {
    const random = calibrationRandom();
    expect([random(), random(), random()]).toEqual([0.6551540487702722, 0.30481433882602227, 0.6324834826553629]);
    expect(Array.from(makeCalibrationImage().rgba.slice(0, 4))).toEqual([66, 35, 166, 255]);
  });

  it("keeps a quality within 4 %, bisects otherwise, and falls back on failure", async () => {
    expect(await calibrateWith(0.72, async () => 8100)).toBe(0.72);
    // An encoder twice as big as the reference's: the answer is where its size meets 7970.
    const answer = await calibrateWith(0.72, async (q) => 2 * 7970 * q);
    expect(answer).toBeCloseTo(0.5, 2);
    expect(await calibrateWith(0.6, async () => 1)).toBe(0.6);
    expect(
      await calibrateWith(0.85, async () => {
        throw new Error("no encoder");
      }),
    ).toBe(0.85);
  });
});
