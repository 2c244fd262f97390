// The ID-photo formats: the common ones first, then one per country, each with the head band,
// eye band and background its rules ask for.

export type Band = readonly [number, number];

export interface IdPhotoFormat {
  id: string;
  label: string;
  widthMm: number;
  heightMm: number;
  dpi: number;
  widthPx: number;
  heightPx: number;
  maxKb: number;
  head: Band;
  eyesFromTop?: Band;
  background: string;
}

export interface HeadRule {
  head?: Band;
  eyesFromTop?: Band;
  background?: string;
}

/** Head band, eye band and background from the photo's shape (height / width). */
export function aspectHeadRule(widthMm: number, heightMm: number): HeadRule & { head: Band; background: string } {
  const ratio = heightMm / widthMm;
  if (ratio < 1.1) return { head: [0.5, 0.69], eyesFromTop: [0.31, 0.44], background: "#ffffff" };
  if (ratio < 1.36) return { head: [0.7, 0.8], background: "#ffffff" };
  return { head: [0.5, 0.65], background: "#ffffff" };
}

export const COUNTRY_HEAD_RULES: Readonly<Record<string, HeadRule>> = {
  US: { head: [0.5, 0.69], eyesFromTop: [0.31, 0.44], background: "#ffffff" },
  CA: { head: [0.443, 0.514], background: "#ffffff" },
  GB: { head: [0.644, 0.756], background: "#e6e6e6" },
  CN: { head: [0.583, 0.688], background: "#ffffff" },
  DE: { head: [0.711, 0.8], background: "#e6e6e6" },
};

export const mmToPx = (mm: number, dpi: number): number => Math.round((mm / 25.4) * dpi);

/**
 * A format from its printed size; the rule key names a `COUNTRY_HEAD_RULES` entry. `own` sets
 * fields for this one format where no rule key fits (the Schengen row: the aspect rule's
 * background and no eye band, but Germany's head band).
 */
export function makeFormat(
  id: string,
  label: string,
  widthMm: number,
  heightMm: number,
  dpi: number,
  maxKb: number,
  ruleKey?: string,
  own?: HeadRule,
): IdPhotoFormat {
  const rule: HeadRule = { ...aspectHeadRule(widthMm, heightMm) };
  const named = ruleKey !== undefined && Object.hasOwn(COUNTRY_HEAD_RULES, ruleKey) ? COUNTRY_HEAD_RULES[ruleKey] : undefined;
  for (const source of [named, own]) {
    if (!source) continue;
    if (source.head) rule.head = source.head;
    if (source.eyesFromTop) rule.eyesFromTop = source.eyesFromTop;
    if (source.background) rule.background = source.background;
  }
  const format: IdPhotoFormat = {
    id,
    label,
    widthMm,
    heightMm,
    dpi,
    widthPx: mmToPx(widthMm, dpi),
    heightPx: mmToPx(heightMm, dpi),
    maxKb,
    head: rule.head!,
    background: rule.background!,
  };
  if (rule.eyesFromTop) format.eyesFromTop = rule.eyesFromTop;
  return Object.freeze(format);
}

export const COMMON_FORMATS: readonly IdPhotoFormat[] = Object.freeze([
  makeFormat("us-2x2", "US passport and visa (2 x 2 in)", 50.8, 50.8, 300, 240, "US"),
  makeFormat("schengen", "Schengen visa (35 x 45 mm)", 35, 45, 300, 500, undefined, { head: [0.711, 0.8] }),
  makeFormat("uk", "UK passport (35 x 45 mm)", 35, 45, 300, 500, "GB"),
  makeFormat("canada", "Canada passport (50 x 70 mm)", 50, 70, 300, 200, "CA"),
  makeFormat("india-visa", "India visa (2 x 2 in)", 50.8, 50.8, 300, 1000),
  makeFormat("china-visa", "China visa (33 x 48 mm)", 33, 48, 300, 200, "CN"),
]);

export const DEFAULT_FORMAT_ID = "us-2x2";

/** A millimetre value as the format list writes it: one decimal at most, no trailing ".0". */
export function mmLabel(mm: number): string {
  return String(Math.round(mm * 10) / 10);
}

// Code, English name, width mm, height mm, dpi, maxKb; alphabetical by name.
const COUNTRY_ROWS: readonly (readonly [string, string, number, number, number, number])[] = [
  ["AF", "Afghanistan", 40, 45, 300, 500],
  ["AL", "Albania", 36, 47, 300, 500],
  ["DZ", "Algeria", 35, 45, 300, 500],
  ["AR", "Argentina", 40, 40, 300, 500],
  ["AM", "Armenia", 50.8, 50.8, 300, 500],
  ["AU", "Australia", 35, 45, 300, 500],
  ["AT", "Austria", 35, 45, 300, 500],
  ["AZ", "Azerbaijan", 30, 40, 300, 500],
  ["BS", "Bahamas", 40.64, 54.18, 300, 500],
  ["BH", "Bahrain", 40, 60, 300, 500],
  ["BD", "Bangladesh", 40, 50, 300, 500],
  ["BB", "Barbados", 50, 50, 300, 500],
  ["BY", "Belarus", 40, 50, 300, 500],
  ["BE", "Belgium", 35, 45, 300, 500],
  ["BZ", "Belize", 50.8, 50.8, 300, 500],
  ["BJ", "Benin (Dahomey)", 35, 45, 300, 500],
  ["BT", "Bhutan", 35, 45, 300, 500],
  ["BO", "Bolivia", 50, 50, 300, 500],
  ["BA", "Bosnia and Herzegovina", 35, 45, 300, 500],
  ["BW", "Botswana", 30, 40, 300, 500],
  ["BR", "Brazil", 35, 45, 300, 500],
  ["BN", "Brunei", 40, 52, 300, 500],
  ["BG", "Bulgaria", 35, 45, 300, 500],
  ["BF", "Burkina Faso (Upper Volta)", 35, 45, 300, 500],
  ["KH", "Cambodia", 40, 60, 300, 500],
  ["CM", "Cameroon", 40, 40, 300, 500],
  ["CA", "Canada", 50, 70, 300, 200],
  ["TD", "Chad", 50, 50, 300, 500],
  ["CL", "Chile", 45, 45, 300, 500],
  ["CN", "China", 33, 48, 300, 200],
  ["CO", "Colombia", 30, 40, 300, 500],
  ["CD", "Congo[DRC]", 35, 45, 300, 500],
  ["CG", "Congo[Republic]", 40, 40, 300, 500],
  ["CR", "Costa Rica", 51, 51, 300, 500],
  ["HR", "Croatia", 35, 45, 300, 500],
  ["CU", "Cuba", 45, 45, 300, 500],
  ["CY", "Cyprus", 40, 50, 300, 500],
  ["CZ", "Czechia", 35, 45, 300, 500],
  ["DK", "Denmark", 35, 45, 300, 500],
  ["DJ", "Djibouti", 51, 51, 300, 500],
  ["DM", "Dominica", 38, 45, 300, 500],
  ["DO", "Dominican Republic", 50.8, 50.8, 300, 500],
  ["EC", "Ecuador", 50, 50, 300, 500],
  ["EG", "Egypt", 40, 60, 300, 500],
  ["GQ", "Equatorial Guinea", 35, 45, 300, 500],
  ["EE", "Estonia", 40, 50, 300, 500],
  ["ET", "Ethiopia", 35, 45, 300, 500],
  ["FJ", "Fiji", 35, 45, 300, 500],
  ["FI", "Finland", 36, 47, 300, 500],
  ["FR", "France", 35, 45, 300, 500],
  ["GA", "Gabon", 35, 45, 300, 500],
  ["GE", "Georgia", 35, 45, 300, 500],
  ["DE", "Germany", 35, 45, 300, 500],
  ["GH", "Ghana", 35, 45, 300, 500],
  ["GR", "Greece", 40, 60, 300, 500],
  ["GD", "Grenada", 38.1, 50.8, 300, 500],
  ["GT", "Guatemala", 26, 32, 300, 500],
  ["GN", "Guinea", 35, 50, 300, 500],
  ["GW", "Guinea-Bissau", 30, 40, 300, 500],
  ["GY", "Guyana", 35, 45, 300, 500],
  ["HK", "Hong Kong", 40, 50, 300, 500],
  ["HU", "Hungary", 35, 45, 300, 500],
  ["IS", "Iceland", 35, 45, 300, 500],
  ["IN", "India", 35, 45, 300, 250],
  ["ID", "Indonesia", 51, 51, 300, 500],
  ["IR", "Iran", 30, 40, 300, 500],
  ["IQ", "Iraq", 35, 45, 300, 500],
  ["IE", "Ireland", 35, 45, 300, 500],
  ["IL", "Israel", 35, 45, 300, 500],
  ["IT", "Italy", 35, 45, 300, 500],
  ["JM", "Jamaica", 35, 45, 300, 500],
  ["JP", "Japan", 35, 45, 300, 500],
  ["JO", "Jordan", 35, 45, 300, 500],
  ["KZ", "Kazakhstan", 35, 45, 300, 500],
  ["KE", "Kenya", 35, 45, 300, 500],
  ["KR", "Korea (South Korea)", 35, 45, 300, 100],
  ["KW", "Kuwait", 40, 60, 300, 500],
  ["KG", "Kyrgyzstan", 40, 60, 300, 500],
  ["LA", "Laos", 40, 60, 300, 512],
  ["LV", "Latvia", 35, 45, 300, 500],
  ["LB", "Lebanon", 35, 45, 300, 512],
  ["LS", "Lesotho", 50.8, 50.8, 300, 512],
  ["LR", "Liberia", 35, 45, 300, 512],
  ["LY", "Libya", 40, 60, 300, 512],
  ["LI", "Liechtenstein", 35, 45, 300, 512],
  ["LT", "Lithuania", 40, 60, 300, 512],
  ["LU", "Luxembourg", 35, 45, 300, 512],
  ["MO", "Macau", 35, 45, 300, 512],
  ["MG", "Madagascar", 40, 40, 300, 512],
  ["MW", "Malawi", 35, 45, 300, 512],
  ["MY", "Malaysia", 35, 50, 300, 512],
  ["MV", "Maldives", 35, 45, 300, 512],
  ["MT", "Malta", 30, 40, 300, 512],
  ["MR", "Mauritania", 35, 45, 300, 512],
  ["MU", "Mauritius", 35.13, 45.14, 300, 512],
  ["MX", "Mexico", 35, 45, 300, 500],
  ["MN", "Mongolia", 30, 40, 300, 500],
  ["MA", "Morocco", 35, 45, 300, 500],
  ["MZ", "Mozambique", 35.14, 45.13, 300, 500],
  ["NA", "Namibia", 37, 52, 300, 500],
  ["NP", "Nepal", 35, 45, 300, 350],
  ["NL", "Netherlands", 35, 45, 300, 500],
  ["NZ", "New Zealand", 76.2, 101.6, 300, 500],
  ["NI", "Nicaragua", 40, 50, 300, 500],
  ["NE", "Niger", 50.8, 50.8, 300, 500],
  ["NG", "Nigeria", 35, 45, 300, 500],
  ["NO", "Norway", 35, 45, 300, 500],
  ["OM", "Oman", 40, 60, 300, 500],
  ["PK", "Pakistan", 35, 45, 300, 350],
  ["PA", "Panama", 35, 45, 300, 500],
  ["PG", "Papua New Guinea", 35, 45, 300, 500],
  ["PY", "Paraguay", 35, 45, 300, 500],
  ["PE", "Peru", 35, 45, 300, 500],
  ["PH", "Philippines", 35, 45, 300, 240],
  ["PL", "Poland", 35, 45, 300, 500],
  ["PT", "Portugal", 35, 45, 300, 500],
  ["QA", "Qatar", 38, 48, 300, 500],
  ["RO", "Romania", 35, 45, 300, 500],
  ["RU", "Russia", 35, 45, 300, 240],
  ["RW", "Rwanda", 50.8, 50.8, 300, 500],
  ["LC", "Saint Lucia", 35, 45, 300, 500],
  ["VC", "Saint Vincent and the Grenadines", 35, 45, 300, 500],
  ["WS", "Samoa", 35, 45, 300, 500],
  ["SA", "Saudi Arabia", 40, 60, 300, 240],
  ["RS", "Serbia", 50, 50, 300, 240],
  ["SC", "Seychelles", 35, 45, 300, 500],
  ["SL", "Sierra Leone", 35, 45, 300, 500],
  ["SG", "Singapore", 33.87, 43.6, 300, 60],
  ["SK", "Slovakia", 30, 35, 300, 240],
  ["SI", "Slovenia", 35, 45, 300, 240],
  ["SO", "Somalia", 35, 45, 300, 500],
  ["ZA", "South Africa", 35, 45, 300, 240],
  ["ES", "Spain", 26, 32, 300, 240],
  ["LK", "Sri Lanka", 35, 45, 300, 500],
  ["SD", "Sudan", 40, 50, 300, 500],
  ["SR", "Suriname", 35, 45, 300, 500],
  ["SE", "Sweden", 35, 45, 300, 240],
  ["CH", "Switzerland", 35, 45, 300, 240],
  ["SY", "Syria", 50.8, 50.8, 300, 500],
  ["TW", "Taiwan", 35, 45, 300, 500],
  ["TJ", "Tajikistan", 35, 45, 300, 500],
  ["TZ", "Tanzania", 40, 45, 300, 240],
  ["TH", "Thailand", 40, 60, 300, 240],
  ["TG", "Togo", 35, 45, 300, 500],
  ["TN", "Tunisia", 35, 45, 300, 240],
  ["TR", "Turkey", 50, 60, 300, 300],
  ["TM", "Turkmenistan", 30, 40, 300, 500],
  ["UG", "Uganda", 50.8, 50.8, 300, 500],
  ["UA", "Ukraine", 35, 45, 300, 500],
  ["AE", "United Arab Emirates", 40, 60, 300, 500],
  ["GB", "United Kingdom", 35, 45, 300, 500],
  ["US", "United States", 50.8, 50.8, 300, 500],
  ["UZ", "Uzbekistan", 35, 45, 300, 500],
  ["VE", "Venezuela", 30, 40, 300, 500],
  ["VN", "Vietnam", 40, 60, 300, 500],
  ["YE", "Yemen", 40, 60, 300, 500],
  ["ZM", "Zambia", 38, 50.8, 300, 500],
  ["ZW", "Zimbabwe", 35, 45, 300, 500],
];

export const COUNTRY_FORMATS: readonly IdPhotoFormat[] = Object.freeze(
  COUNTRY_ROWS.map(([code, name, w, h, dpi, maxKb]) =>
    makeFormat(code, `${name} (${mmLabel(w)} x ${mmLabel(h)} mm)`, w, h, dpi, maxKb, code),
  ),
);

export const BACKGROUND_OPTIONS: readonly { label: string; color: string }[] = Object.freeze([
  { label: "White", color: "#ffffff" },
  { label: "Light grey", color: "#e6e6e6" },
  { label: "Light blue", color: "#dbe8f6" },
  { label: "Blue", color: "#1b6df4" },
  { label: "Red", color: "#d71920" },
]);

/** The format with exactly this id (common formats first); the default for anything else. */
export function findFormat(id: unknown): IdPhotoFormat {
  if (typeof id === "string") {
    const found = COMMON_FORMATS.find((f) => f.id === id) ?? COUNTRY_FORMATS.find((f) => f.id === id);
    if (found) return found;
  }
  return COMMON_FORMATS[0]!;
}

/** The head height range in millimetres that a format allows (chin to top of hair). */
export function headRangeMm(format: IdPhotoFormat): Band {
  return [format.head[0] * format.heightMm, format.head[1] * format.heightMm];
}
