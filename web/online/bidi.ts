// Positioned pieces of text (recognised word boxes, PDF glyphs) into lines in reading order, also for
// Arabic and Hebrew: a small bidi classifier, a simplified bidi algorithm over units, direction guesses,
// bracket mirroring and Arabic presentation-form clean-up.

export type BidiClass = "L" | "R" | "AL" | "EN" | "AN" | "ES" | "ET" | "CS" | "NSM" | "WS" | "ON";
export type Direction = "ltr" | "rtl";

export interface LineBox {
  text: string;
  x0: number;
  x1: number;
  y: number;
  h: number;
  opaque?: boolean;
}

export interface Unit {
  text: string;
  opaque?: boolean;
}

export const MIRRORED_BRACKETS: Readonly<Record<string, string>> = {
  "(": ")",
  ")": "(",
  "[": "]",
  "]": "[",
  "{": "}",
  "}": "{",
  "<": ">",
  ">": "<",
  "«": "»",
  "»": "«",
  "‹": "›",
  "›": "‹",
};

type Range = readonly [number, number];
const inRanges = (cp: number, ranges: readonly Range[]): boolean => ranges.some(([a, b]) => cp >= a && cp <= b);

// Arabic Presentation Forms-B ends at U+FEFC; U+FEFF is the byte-order mark, an invisible format character.
const ARABIC_FORMS_B: Range = [0xfe70, 0xfefc];

const CS_POINTS: readonly Range[] = [
  [0xa0, 0xa0],
  [0x202f, 0x202f],
  [0x2044, 0x2044],
  [0x060c, 0x060c],
];
const ET_POINTS: readonly Range[] = [
  [0xa2, 0xa5],
  [0xb0, 0xb1],
  [0x066a, 0x066a],
  [0x2030, 0x2034],
  [0x20a0, 0x20cf],
];
const WS_POINTS: readonly Range[] = [
  [0x2000, 0x200a],
  [0x3000, 0x3000],
  [0x2028, 0x2028],
];
const AN_POINTS: readonly Range[] = [
  [0x0660, 0x0669],
  [0x066b, 0x066c],
  [0x0600, 0x0605],
  [0x06dd, 0x06dd],
];
const NSM_POINTS: readonly Range[] = [
  [0x0300, 0x036f],
  [0x0591, 0x05bd],
  [0x0610, 0x061a],
  [0x064b, 0x065f],
  [0x0670, 0x0670],
  [0x06d6, 0x06dc],
  [0x06df, 0x06e4],
  [0x06e7, 0x06e8],
  [0x06ea, 0x06ed],
  [0xfe00, 0xfe0f],
  [0xfe20, 0xfe2f],
];
const R_POINTS: readonly Range[] = [
  [0x0590, 0x05ff],
  [0x07c0, 0x085f],
  [0xfb1d, 0xfb4f],
];
const AL_POINTS: readonly Range[] = [[0x0600, 0x07bf], [0x0860, 0x08ff], [0xfb50, 0xfdff], ARABIC_FORMS_B];
const RTL_TEXT: readonly Range[] = [[0x0590, 0x08ff], [0xfb1d, 0xfdff], ARABIC_FORMS_B];

const LETTER_OR_DIGIT = /^[\p{L}\p{Nd}]$/u;
const MARK = /^\p{M}$/u;

export function bidiClass(cp: number): BidiClass {
  if (cp <= 0x7f) {
    if (cp >= 0x30 && cp <= 0x39) return "EN";
    if ((cp >= 0x41 && cp <= 0x5a) || (cp >= 0x61 && cp <= 0x7a)) return "L";
    if (cp === 0x20 || cp === 0x09 || cp === 0x0c) return "WS";
    if (cp === 0x2b || cp === 0x2d) return "ES";
    if (cp === 0x23 || cp === 0x24 || cp === 0x25) return "ET";
    if (cp === 0x2c || cp === 0x2e || cp === 0x2f || cp === 0x3a) return "CS";
    return "ON";
  }
  if (inRanges(cp, CS_POINTS)) return "CS";
  if (inRanges(cp, ET_POINTS)) return "ET";
  if (cp === 0x2212) return "ES";
  if (inRanges(cp, WS_POINTS)) return "WS";
  if (inRanges(cp, AN_POINTS)) return "AN";
  if (cp >= 0x06f0 && cp <= 0x06f9) return "EN";
  if (inRanges(cp, NSM_POINTS)) return "NSM";
  if (inRanges(cp, R_POINTS)) return "R";
  if (inRanges(cp, AL_POINTS)) return "AL";
  if (cp === 0x200e) return "L";
  if (cp === 0x200f) return "R";
  const ch = String.fromCodePoint(cp);
  if (LETTER_OR_DIGIT.test(ch)) return "L";
  if (MARK.test(ch)) return "NSM";
  return "ON";
}

export function hasRtlText(text: string): boolean {
  for (const ch of text) if (inRanges(ch.codePointAt(0)!, RTL_TEXT)) return true;
  return false;
}

const isRtlClass = (c: BidiClass): boolean => c === "R" || c === "AL";
const isStrong = (c: BidiClass): boolean => c === "L" || c === "R" || c === "AL";

export function tokenBidiClass(unit: Unit): BidiClass {
  if (!unit.opaque) {
    const cp = unit.text.codePointAt(0);
    return cp === undefined ? "WS" : bidiClass(cp);
  }
  const classes = Array.from(unit.text, (ch) => bidiClass(ch.codePointAt(0)!));
  return classes.find(isRtlClass) ?? classes.find((c) => c !== "NSM") ?? "ON";
}

function strongCounts(units: readonly Unit[]): { r: number; l: number } {
  let r = 0;
  let l = 0;
  for (const unit of units) {
    const c = tokenBidiClass(unit);
    const weight = unit.opaque ? Array.from(unit.text).length : 1;
    if (isRtlClass(c)) r += weight;
    else if (c === "L") l += weight;
  }
  return { r, l };
}

export function lineDirection(units: readonly Unit[], pageDir?: Direction | null): Direction {
  const classes = units.map(tokenBidiClass).filter(isStrong);
  if (classes.length === 0) return "ltr";
  const { r, l } = strongCounts(units);
  if (r === 0) return "ltr";
  if (l === 0) return "rtl";
  const bothRtl = isRtlClass(classes[0]!) && isRtlClass(classes[classes.length - 1]!);
  const bothLtr = classes[0] === "L" && classes[classes.length - 1] === "L";
  if (bothRtl && r >= 2 * l) return "rtl";
  if (bothLtr && l >= 2 * r) return "ltr";
  if (pageDir) return pageDir;
  if (bothRtl) return "rtl";
  if (bothLtr) return "ltr";
  return r > l ? "rtl" : "ltr";
}

export function detectPageDirection(lines: readonly (readonly Unit[])[]): Direction | null {
  let rtl = 0;
  let ltr = 0;
  for (const line of lines) {
    const { r, l } = strongCounts(line);
    if (r > 0 && l === 0) rtl += 1;
    else if (l > 0 && r === 0) ltr += 1;
  }
  if (rtl >= 2 && rtl >= 3 * ltr) return "rtl";
  if (ltr >= 2 && ltr >= 3 * rtl) return "ltr";
  return null;
}

export function resolveBidiLevels(input: readonly BidiClass[], paragraphLevel: 0 | 1): number[] {
  const outer: BidiClass = paragraphLevel === 1 ? "R" : "L";
  const t = [...input];
  const n = t.length;
  for (let i = 0; i < n; i++) if (t[i] === "NSM") t[i] = i === 0 ? outer : t[i - 1]!;
  let strong: BidiClass = outer;
  for (let i = 0; i < n; i++) {
    const c = t[i]!;
    if (isStrong(c)) strong = c;
    else if (c === "EN") {
      if (strong === "AL") t[i] = "AN";
      else if (paragraphLevel === 1 && strong !== "L") {
        let next: BidiClass | undefined;
        for (let j = i + 1; j < n; j++)
          if (isStrong(t[j]!)) {
            next = t[j];
            break;
          }
        if (next === "AL") t[i] = "AN";
      }
    }
  }
  for (let i = 0; i < n; i++) if (t[i] === "AL") t[i] = "R";
  for (let i = 1; i < n - 1; i++) {
    const before = t[i - 1];
    const after = t[i + 1];
    if (t[i] === "ES" && before === "EN" && after === "EN") t[i] = "EN";
    else if (t[i] === "CS" && before === "EN" && after === "EN") t[i] = "EN";
    else if (t[i] === "CS" && before === "AN" && after === "AN") t[i] = "AN";
  }
  for (let i = 0; i < n; ) {
    if (t[i] !== "ET") {
      i++;
      continue;
    }
    let j = i;
    while (j < n && t[j] === "ET") j++;
    if (t[i - 1] === "EN" || t[j] === "EN") for (let k = i; k < j; k++) t[k] = "EN";
    i = j;
  }
  for (let i = 0; i < n; i++) if (t[i] === "ES" || t[i] === "ET" || t[i] === "CS") t[i] = "ON";
  strong = outer;
  for (let i = 0; i < n; i++) {
    if (t[i] === "L" || t[i] === "R") strong = t[i]!;
    else if (t[i] === "EN" && strong === "L") t[i] = "L";
  }
  const side = (c: BidiClass | undefined): BidiClass => {
    if (c === undefined) return outer;
    return c === "L" ? "L" : c === "R" || c === "EN" || c === "AN" ? "R" : outer;
  };
  for (let i = 0; i < n; ) {
    if (t[i] !== "ON" && t[i] !== "WS") {
      i++;
      continue;
    }
    let j = i;
    while (j < n && (t[j] === "ON" || t[j] === "WS")) j++;
    const a = side(t[i - 1]);
    const b = side(t[j]);
    const resolved = a === b ? a : outer;
    for (let k = i; k < j; k++) t[k] = resolved;
    i = j;
  }
  return t.map((c) => {
    if (paragraphLevel === 0) return c === "R" ? 1 : c === "EN" || c === "AN" ? 2 : 0;
    return c === "L" || c === "EN" || c === "AN" ? 2 : 1;
  });
}

export function unbalancedBrackets(text: string): number {
  let open = 0;
  let unmatched = 0;
  for (const ch of text) {
    if (ch === "(" || ch === "[" || ch === "{") open += 1;
    else if (ch === ")" || ch === "]" || ch === "}") {
      if (open > 0) open -= 1;
      else unmatched += 1;
    }
  }
  return unmatched + open;
}

export function reorderLine(units: readonly Unit[], direction?: Direction | null): string {
  if (units.length === 0) return "";
  const dir = direction ?? lineDirection(units, null);
  const paragraphLevel: 0 | 1 = dir === "rtl" ? 1 : 0;
  const classes = units.map(tokenBidiClass);
  if (paragraphLevel === 0 && !classes.some((c) => c === "R" || c === "AL" || c === "AN")) return units.map((u) => u.text).join("");
  const levels = resolveBidiLevels(classes, paragraphLevel);
  for (let i = units.length - 1; i >= 0 && classes[i] === "WS"; i--) levels[i] = paragraphLevel;
  const order = units.map((_, i) => i);
  const highest = Math.max(...levels);
  const odd = levels.filter((l) => l % 2 === 1);
  if (odd.length > 0) {
    const lowestOdd = Math.min(...odd);
    for (let level = highest; level >= lowestOdd && level > 0; level--) {
      for (let i = 0; i < order.length; ) {
        if (levels[order[i]!]! < level) {
          i++;
          continue;
        }
        let j = i;
        while (j < order.length && levels[order[j]!]! >= level) j++;
        const run = order.slice(i, j).reverse();
        order.splice(i, j - i, ...run);
        i = j;
      }
    }
  }
  let plain = "";
  let mirrored = "";
  for (const i of order) {
    const unit = units[i]!;
    plain += unit.text;
    const partner = !unit.opaque && levels[i]! % 2 === 1 ? MIRRORED_BRACKETS[unit.text] : undefined;
    mirrored += partner ?? unit.text;
  }
  return unbalancedBrackets(plain) < unbalancedBrackets(mirrored) ? plain : mirrored;
}

const DIRECTION_CONTROLS = /[\u200e\u200f\u061c\u202a-\u202e\u2066-\u2069]/gu;
const ARABIC_SCRIPT = /[\u0600-\u06ff\ufb50-\ufdff\ufe70-\ufefc]/u;
const PERSIAN_OR_URDU =
  /[\u067e\u0686\u0698\u06a9\u06af\u0679\u0688\u0691\u06ba\u06c1\u06d2\ufb56-\ufb59\ufb66-\ufb69\ufb7a-\ufb7d\ufb88-\ufb95\ufb9e\ufb9f\ufba6-\ufba9\ufbae-\ufbb1]/u;
const PRESENTATION_RUN = /[\ufb00-\ufb06\ufb50-\ufdff\ufe70-\ufefc]+/gu;
const SPACE_BEFORE_MARK = /\s+(?=\p{M})/gu;

export function normalizeArabicText(text: string): string {
  let out = text.replace(DIRECTION_CONTROLS, "");
  const arabic = ARABIC_SCRIPT.test(out) && !PERSIAN_OR_URDU.test(out);
  out = out.replace(PRESENTATION_RUN, (run) => run.normalize("NFKC").replace(SPACE_BEFORE_MARK, "")).normalize("NFC");
  if (arabic) out = out.replace(/\u06cc/gu, "\u064a").replace(/\u06be/gu, "\u0647");
  return out;
}

const ALLAH = /\u0627?\u0644\u0644\u0647[\u064b-\u0652\u0670\ufc5e-\ufc63\ufe70-\ufe7f]+/gu;
const KEPT_MARK = /[\u064b-\u0652\u0670]/u;

export function fixAllahLigature(text: string): string {
  const expanded = text.replace(/\ufdf2/gu, "\u0627\u0644\u0644\u0647");
  return expanded.replace(ALLAH, (match) => {
    const start = match.indexOf("\u0647");
    const letters = match.slice(0, start);
    const marks = Array.from(match.slice(start + 1).normalize("NFKC")).filter((m) => KEPT_MARK.test(m));
    if (!marks.includes("\u0651")) return match;
    const moved: string[] = [];
    const rest: string[] = [];
    for (const m of marks) (m === "\u0651" || m === "\u0670" || m === "\u064e" ? moved : rest).push(m);
    if (rest.length === 0 && moved.includes("\u064e") && moved.includes("\u0670")) {
      moved.splice(moved.indexOf("\u064e"), 1);
      rest.push("\u064e");
    }
    return (letters + moved.join("") + "\u0647" + rest.join("")).normalize("NFC");
  });
}

const MARK_EXTRA: readonly Range[] = [
  [0xfc5e, 0xfc63],
  [0xfcf2, 0xfcf4],
  [0xfe70, 0xfe7f],
];

export function isMarkOnly(text: string): boolean {
  if (text === "") return false;
  for (const ch of text) {
    const cp = ch.codePointAt(0)!;
    if (bidiClass(cp) !== "NSM" && !inRanges(cp, MARK_EXTRA)) return false;
  }
  return true;
}

const isWhiteSpace = (text: string): boolean => text !== "" && /^\s+$/u.test(text);

export interface AssembleOptions {
  spaceGap?: number;
  words?: boolean;
  pageDir?: Direction | null;
}

interface Row {
  y: number;
  h: number;
  boxes: LineBox[];
}

export function assembleOcrLines(boxes: readonly LineBox[], options: AssembleOptions = {}): string[] {
  const spaceGap = options.spaceGap ?? 0.25;
  const rows: Row[] = [];
  for (const box of boxes) {
    if (box.text === "") continue;
    const markOnly = isMarkOnly(box.text);
    const plainBox = !markOnly && !isWhiteSpace(box.text);
    const last = rows[rows.length - 1];
    const f = markOnly ? 1 : 0.5;
    if (last && Math.abs(box.y - last.y) <= f * Math.max(box.h, last.h, 1e-6)) {
      if (plainBox && last.h === 0) {
        last.y = box.y;
        last.h = box.h;
      }
      last.boxes.push(box);
    } else {
      rows.push({ y: box.y, h: plainBox ? box.h : 0, boxes: [box] });
    }
  }
  const kept: { y: number; units: Unit[] }[] = [];
  for (const row of rows) {
    const base = row.boxes
      .filter((b) => !isWhiteSpace(b.text) && !isMarkOnly(b.text))
      .map((b) => ({ ...b }))
      .sort((a, b) => a.x0 - b.x0 || a.x1 - b.x1);
    if (base.length === 0) continue;
    const hints: number[] = [];
    for (const b of row.boxes) {
      if (isWhiteSpace(b.text)) hints.push((b.x0 + b.x1) / 2);
      else if (isMarkOnly(b.text)) {
        const centre = (b.x0 + b.x1) / 2;
        let best = base[0]!;
        let bestDistance = Infinity;
        for (const candidate of base) {
          const d = centre < candidate.x0 ? candidate.x0 - centre : centre > candidate.x1 ? centre - candidate.x1 : 0;
          if (d < bestDistance) {
            bestDistance = d;
            best = candidate;
          }
        }
        best.text += b.text;
        best.opaque = true;
      }
    }
    const units: Unit[] = [];
    let edge = -Infinity;
    base.forEach((b, index) => {
      const gap = b.x0 - edge;
      const w = Math.max(b.h, 1e-6);
      const hinted = hints.some((x) => x > edge - 0.1 * w && x < b.x0 + 0.1 * w);
      if (index > 0 && (options.words || gap > spaceGap * w || (gap > 0.08 * w && hinted))) units.push({ text: " " });
      if (b.opaque) units.push({ text: b.text, opaque: true });
      else for (const ch of b.text) units.push({ text: ch });
      edge = Math.max(edge, b.x1);
    });
    kept.push({ y: row.y, units });
  }
  const pageDir = options.pageDir === null ? null : (options.pageDir ?? detectPageDirection(kept.map((r) => r.units)));
  const texts = kept.map((row) =>
    fixAllahLigature(
      reorderLine(row.units, lineDirection(row.units, pageDir))
        .replace(/\s+/gu, " ")
        .trim(),
    ),
  );
  const gaps = kept
    .slice(1)
    .map((row, i) => Math.abs(row.y - kept[i]!.y))
    .filter((d) => d !== 0)
    .sort((a, b) => a - b);
  const median = gaps.length > 0 ? gaps[Math.floor((gaps.length - 1) / 2)]! : 0;
  const out: string[] = [];
  texts.forEach((text, i) => {
    if (i > 0 && median > 0 && Math.abs(kept[i]!.y - kept[i - 1]!.y) > 1.6 * median) out.push("");
    out.push(text);
  });
  return out;
}
