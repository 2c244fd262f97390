import { describe, expect, test } from "vitest";

import {
  BACKGROUND_OPTIONS,
  COMMON_FORMATS,
  COUNTRY_FORMATS,
  DEFAULT_FORMAT_ID,
  findFormat,
  headRangeMm,
  type IdPhotoFormat,
} from "./formats";

// The printed sizes and file-size limits as the format catalogue lists them, by group.
const SIZES = `
35 45: DZ, AU, AT, BE, BJ, BT, BA, BR, BG, BF, CD, HR, CZ, DK, GQ, ET, FJ, FR, GA, GE, DE, GH, GY, HU, IS, IN, IQ, IE, IL, IT, JM, JP, JO, KZ, KE, KR, LV, LB, LR, LI, LU, MO, MW, MV, MR, MX, MA, NP, NL, NG, NO, PK, PA, PG, PY, PE, PH, PL, PT, RO, RU, LC, VC, WS, SC, SL, SI, SO, ZA, LK, SR, SE, CH, TW, TJ, TG, TN, UA, GB, UZ, ZW
40 60: BH, KH, EG, GR, KW, KG, LA, LY, LT, OM, SA, TH, AE, VN, YE
30 40: AZ, BW, CO, GW, IR, MT, MN, TM, VE
50.8 50.8: AM, BZ, DO, LS, NE, RW, SY, UG, US
40 50: BD, BY, CY, EE, HK, NI, SD
50 50: BB, BO, TD, EC, RS
40 40: AR, CM, CG, MG
51 51: CR, DJ, ID
26 32: GT, ES
35 50: GN, MY
36 47: AL, FI
40 45: AF, TZ
45 45: CL, CU
30 35: SK
33 48: CN
33.87 43.6: SG
35.13 45.14: MU
35.14 45.13: MZ
37 52: NA
38 45: DM
38 48: QA
38 50.8: ZM
38.1 50.8: GD
40 52: BN
40.64 54.18: BS
50 60: TR
50 70: CA
76.2 101.6: NZ
`;
const LIMITS = `
512: LA, LB, LS, LR, LY, LI, LT, LU, MO, MG, MW, MY, MV, MT, MR, MU
240: PH, RU, SA, RS, SK, SI, ZA, ES, SE, CH, TZ, TH, TN
350: NP, PK
300: TR
250: IN
200: CA, CN
100: KR
60: SG
`;
const groups = (text: string) =>
  text
    .trim()
    .split("\n")
    .map((line) => {
      const [key, codes] = line.split(":");
      return [key!.trim(), codes!.split(",").map((c) => c.trim())] as const;
    });

type Row = [id: string, label: string, px: string, maxKb: number, head: [number, number], eyes: [number, number] | null, bg: string];
const SQUARE: [number, number] = [0.31, 0.44];

describe("ID-photo formats", () => {
  test("the catalogue: 6 common and 158 country formats, every rule, override and limit", () => {
    expect(COMMON_FORMATS.map((f) => f.id)).toEqual(["us-2x2", "schengen", "uk", "canada", "india-visa", "china-visa"]);
    expect(COUNTRY_FORMATS).toHaveLength(158);
    expect(new Set(COUNTRY_FORMATS.map((f) => f.id)).size).toBe(158);
    const names = COUNTRY_FORMATS.map((f) => f.label.replace(/ \([\d.]+ x [\d.]+ mm\)$/, ""));
    expect(names).toEqual([...names].sort((a, b) => a.localeCompare(b, "en")));
    expect(DEFAULT_FORMAT_ID).toBe("us-2x2");

    const rows: Row[] = [
      // The common formats, with the Schengen row's own head band over the aspect rule.
      ["us-2x2", "US passport and visa (2 x 2 in)", "600x600", 240, [0.5, 0.69], SQUARE, "#ffffff"],
      ["schengen", "Schengen visa (35 x 45 mm)", "413x531", 500, [0.711, 0.8], null, "#ffffff"],
      ["uk", "UK passport (35 x 45 mm)", "413x531", 500, [0.644, 0.756], null, "#e6e6e6"],
      ["canada", "Canada passport (50 x 70 mm)", "591x827", 200, [0.443, 0.514], null, "#ffffff"],
      ["india-visa", "India visa (2 x 2 in)", "600x600", 1000, [0.5, 0.69], SQUARE, "#ffffff"],
      ["china-visa", "China visa (33 x 48 mm)", "390x567", 200, [0.583, 0.688], null, "#ffffff"],
      // The five country overrides.
      ["US", "United States (50.8 x 50.8 mm)", "600x600", 500, [0.5, 0.69], SQUARE, "#ffffff"],
      ["CA", "Canada (50 x 70 mm)", "591x827", 200, [0.443, 0.514], null, "#ffffff"],
      ["GB", "United Kingdom (35 x 45 mm)", "413x531", 500, [0.644, 0.756], null, "#e6e6e6"],
      ["CN", "China (33 x 48 mm)", "390x567", 200, [0.583, 0.688], null, "#ffffff"],
      ["DE", "Germany (35 x 45 mm)", "413x531", 500, [0.711, 0.8], null, "#e6e6e6"],
      // One row per band of the aspect rule, at and around its edges.
      ["AM", "Armenia (50.8 x 50.8 mm)", "600x600", 500, [0.5, 0.69], SQUARE, "#ffffff"],
      ["BB", "Barbados (50 x 50 mm)", "591x591", 500, [0.5, 0.69], SQUARE, "#ffffff"],
      ["SK", "Slovakia (30 x 35 mm)", "354x413", 240, [0.7, 0.8], null, "#ffffff"],
      ["IN", "India (35 x 45 mm)", "413x531", 250, [0.7, 0.8], null, "#ffffff"],
      ["BS", "Bahamas (40.6 x 54.2 mm)", "480x640", 500, [0.7, 0.8], null, "#ffffff"],
      ["NZ", "New Zealand (76.2 x 101.6 mm)", "900x1200", 500, [0.7, 0.8], null, "#ffffff"],
      ["AL", "Albania (36 x 47 mm)", "425x555", 500, [0.7, 0.8], null, "#ffffff"],
      ["GN", "Guinea (35 x 50 mm)", "413x591", 500, [0.5, 0.65], null, "#ffffff"],
      ["SA", "Saudi Arabia (40 x 60 mm)", "472x709", 240, [0.5, 0.65], null, "#ffffff"],
      ["SG", "Singapore (33.9 x 43.6 mm)", "400x515", 60, [0.7, 0.8], null, "#ffffff"],
      ["KR", "Korea (South Korea) (35 x 45 mm)", "413x531", 100, [0.7, 0.8], null, "#ffffff"],
    ];
    for (const [id, label, px, maxKb, head, eyes, background] of rows) {
      const f = findFormat(id);
      expect({ id: f.id, label: f.label, px: `${f.widthPx}x${f.heightPx}`, maxKb: f.maxKb, head: f.head, eyes: f.eyesFromTop ?? null, background: f.background })
        .toEqual({ id, label, px, maxKb, head, eyes, background });
    }
    // Canada's two rows differ only in id and label.
    const strip = ({ id: _id, label: _label, ...rest }: IdPhotoFormat) => rest;
    expect(strip(findFormat("CA"))).toEqual(strip(findFormat("canada")));

    const all = [...COMMON_FORMATS, ...COUNTRY_FORMATS];
    for (const f of all) {
      expect(f.dpi).toBe(300);
      expect([f.widthPx, f.heightPx]).toEqual([Math.round((f.widthMm * 300) / 25.4), Math.round((f.heightMm * 300) / 25.4)]);
    }
    const sizes = groups(SIZES);
    expect(sizes.flatMap(([, codes]) => codes).sort()).toEqual(COUNTRY_FORMATS.map((f) => f.id).sort());
    for (const [size, codes] of sizes) {
      for (const code of codes) expect(`${findFormat(code).widthMm} ${findFormat(code).heightMm}`, code).toBe(size);
    }
    const limited = new Map(groups(LIMITS).flatMap(([kb, codes]) => codes.map((c) => [c, Number(kb)] as const)));
    for (const f of COUNTRY_FORMATS) expect(f.maxKb, f.id).toBe(limited.get(f.id) ?? 500);
    // Only the five overridden countries leave the aspect rule's white.
    expect(COUNTRY_FORMATS.filter((f) => f.background !== "#ffffff").map((f) => f.id)).toEqual(["DE", "GB"]);

    expect(BACKGROUND_OPTIONS.map((o) => `${o.label} ${o.color}`)).toEqual([
      "White #ffffff", "Light grey #e6e6e6", "Light blue #dbe8f6", "Blue #1b6df4", "Red #d71920",
    ]);
  });

  test.each([
    ["de", "us-2x2"],
    ["DE", "DE"],
    [undefined, "us-2x2"],
    ["", "us-2x2"],
    ["toString", "us-2x2"],
    ["IN", "IN"],
    ["india-visa", "india-visa"],
  ])("findFormat(%s) is %s", (id, expected) => {
    expect(findFormat(id).id).toBe(expected);
  });

  test("the head band in millimetres follows the photo height", () => {
    const [low, high] = headRangeMm(findFormat("us-2x2"));
    expect(low).toBeCloseTo(25.4, 6);
    expect(high).toBeCloseTo(35.052, 6);
    const [sLow, sHigh] = headRangeMm(findFormat("schengen"));
    expect(sLow).toBeCloseTo(31.995, 6);
    expect(sHigh).toBeCloseTo(36, 6);
  });
});
