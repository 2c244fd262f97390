// The ID-photo maker's core: the catalogue of photo formats, face analysis, composition to a
// format's bands, the JPEG with its resolution, and the print sheets.

import { canvasToBlob, createCanvas, MAX_CANVAS_PIXELS, releaseCanvas, type Context2d, type Surface } from "../imaging/canvas";
import { EngineError, tooLargeError, toolLoadError } from "../imaging/errors";
import { vendorAssets } from "../imaging/vendor";
import { installNetworkGuard } from "../imaging/worker";
import { loadPdfLib, savePdfBlob, VornCreatorTag } from "../pdf/pdflib";
import { decodeScanImage } from "./scan-decode";

// ---- formats ------------------------------------------------------------------------------------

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

// ---- face analysis ------------------------------------------------------------------------------

export interface FaceBox {
  originX: number;
  originY: number;
  width: number;
  height: number;
}

export interface FaceHit {
  bb: FaceBox;
  kp: { x: number; y: number }[];
  score: number;
}

export interface PhotoAnalysis {
  canvas: HTMLCanvasElement;
  width: number;
  height: number;
  mask: Float32Array;
  mw: number;
  mh: number;
  eyeY: number;
  centerX: number;
  chinY: number;
  crownY: number;
  faceWidth: number;
  crownMeasured: boolean;
}

/** What is used of the vision library's face detector. */
export interface FaceDetectorLike {
  detect(image: HTMLCanvasElement): {
    detections: {
      boundingBox?: FaceBox;
      keypoints?: { x: number; y: number }[];
      categories?: { score: number }[];
    }[];
  };
}

interface ConfidenceMask {
  width: number;
  height: number;
  getAsFloat32Array(): Float32Array;
}

/** What is used of the vision library's segmenter. */
export interface SegmenterLike {
  segment(image: HTMLCanvasElement, callback: (result: { confidenceMasks?: ConfidenceMask[] }) => void): void;
}

export interface FaceModels {
  detector: FaceDetectorLike;
  segmenter: SegmenterLike;
}

export function faceNotFound(name: string): EngineError {
  return new EngineError(
    "invalid_file",
    `We couldn't find a face in ${name}. Use a clear, front-facing photo with your whole face in view and nothing covering it.`,
  );
}

// The vision library renders through WebGL, which this web view offers on page canvases only.
function pageCanvas(width: number, height: number): HTMLCanvasElement {
  const w = Math.max(1, Math.round(width));
  const h = Math.max(1, Math.round(height));
  if (w * h > MAX_CANVAS_PIXELS) throw tooLargeError();
  const canvas = document.createElement("canvas");
  canvas.width = w;
  canvas.height = h;
  return canvas;
}

function context2d(canvas: HTMLCanvasElement | Surface, readMany = false): Context2d {
  const context = canvas.getContext("2d", readMany ? { willReadFrequently: true } : undefined) as Context2d | null;
  if (!context) throw tooLargeError();
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = "high";
  return context;
}

let models: Promise<FaceModels> | undefined;

export function loadFaceModels(): Promise<FaceModels> {
  models ??= (async () => {
    installNetworkGuard();
    const vision = await import("@mediapipe/tasks-vision");
    const files = await vision.FilesetResolver.forVisionTasks(vendorAssets.mediapipe.wasmBase);
    const detector = await vision.FaceDetector.createFromOptions(files, {
      baseOptions: { modelAssetPath: vendorAssets.mediapipe.faceDetectorModel, delegate: "CPU" },
      runningMode: "IMAGE",
      minDetectionConfidence: 0.5,
      canvas: document.createElement("canvas"),
    });
    const segmenter = await vision.ImageSegmenter.createFromOptions(files, {
      baseOptions: { modelAssetPath: vendorAssets.mediapipe.selfieSegmenterModel, delegate: "CPU" },
      runningMode: "IMAGE",
      outputConfidenceMasks: true,
      outputCategoryMask: false,
      canvas: document.createElement("canvas"),
    });
    return { detector: detector as unknown as FaceDetectorLike, segmenter: segmenter as unknown as SegmenterLike };
  })().catch((failure: unknown) => {
    models = undefined;
    console.error("[engine] mediapipe", failure);
    throw toolLoadError();
  });
  return models;
}

export interface SquareRegion {
  x: number;
  y: number;
  side: number;
}

export function detectFacesIn(detector: FaceDetectorLike, canvas: HTMLCanvasElement, region?: SquareRegion): FaceHit[] {
  let input = canvas;
  let r = 1;
  if (region) {
    r = Math.min(1, 640 / region.side);
    const side = Math.max(1, Math.round(region.side * r));
    input = pageCanvas(side, side);
    context2d(input).drawImage(canvas, region.x, region.y, region.side, region.side, 0, 0, side, side);
  }
  try {
    const hits: FaceHit[] = [];
    for (const d of detector.detect(input).detections ?? []) {
      const box = d.boundingBox;
      const kp = d.keypoints ?? [];
      if (!box || kp.length < 4) continue;
      const score = d.categories?.[0]?.score ?? 0;
      if (region) {
        hits.push({
          bb: { originX: region.x + box.originX / r, originY: region.y + box.originY / r, width: box.width / r, height: box.height / r },
          kp: kp.map((p) => ({ x: region.x + p.x * region.side, y: region.y + p.y * region.side })),
          score,
        });
      } else {
        hits.push({ bb: { ...box }, kp: kp.map((p) => ({ x: p.x * canvas.width, y: p.y * canvas.height })), score });
      }
    }
    return hits;
  } finally {
    if (input !== canvas) releaseCanvas(input);
  }
}

const area = (hit: FaceHit) => hit.bb.width * hit.bb.height;
const largest = (hits: readonly FaceHit[]): FaceHit | null =>
  hits.reduce<FaceHit | null>((best, hit) => (!best || area(hit) > area(best) ? hit : best), null);

/** Tile starts along one side: a half-tile stride, the last start flush with the far edge. */
export function tileStarts(length: number, side: number): number[] {
  const starts: number[] = [];
  for (let start = 0; ; start += side / 2) {
    const clamped = Math.min(start, length - side);
    starts.push(clamped);
    if (clamped + side >= length) return starts;
  }
}

export function findFace(detector: FaceDetectorLike, canvas: HTMLCanvasElement): FaceHit | null {
  const whole = detectFacesIn(detector, canvas);
  if (whole.length > 0) return largest(whole);
  const s0 = Math.min(canvas.width, canvas.height);
  for (const side of [s0, Math.round(s0 / 2)]) {
    if (side < 64) continue;
    const found: FaceHit[] = [];
    for (const y of tileStarts(canvas.height, side)) {
      for (const x of tileStarts(canvas.width, side)) {
        const hits = detectFacesIn(detector, canvas, { x: Math.round(x), y: Math.round(y), side });
        found.push(...hits.filter((h) => h.score >= 0.7));
      }
    }
    if (found.length > 0) return largest(found);
  }
  return null;
}

const MAX_LEVEL_DEGREES = 25;

/** Rotation by `angle` (radians, the canvas's sense) about `centre`. */
function rotateAbout(p: { x: number; y: number }, centre: { x: number; y: number }, angle: number) {
  const c = Math.cos(angle);
  const s = Math.sin(angle);
  const dx = p.x - centre.x;
  const dy = p.y - centre.y;
  return { x: centre.x + c * dx - s * dy, y: centre.y + s * dx + c * dy };
}

export interface HeadMeasure {
  chinY: number;
  crownY: number;
  crownMeasured: boolean;
}

/**
 * Chin from the eye-to-mouth distance; the top of the head from the person mask's first rows
 * above the eyes over the face's middle columns, else estimated from the face's proportions.
 */
export function measureHead(
  mask: Float32Array,
  mw: number,
  mh: number,
  width: number,
  height: number,
  eye: { x: number; y: number },
  mouthY: number,
  faceBottomY: number,
  faceWidth: number,
): HeadMeasure {
  const R = Math.max(4, mouthY - eye.y);
  const chinY = Math.max(eye.y + 1.55 * R, Math.min(faceBottomY, eye.y + 1.85 * R));
  const V = chinY - eye.y;
  let crownY = eye.y - 1.12 * V;
  let crownMeasured = false;
  const eyeRow = Math.floor((eye.y / height) * mh);
  const tops: number[] = [];
  for (let x = Math.round(eye.x - 0.3 * faceWidth); x <= Math.round(eye.x + 0.3 * faceWidth); x += 2) {
    if (x < 0 || x >= width) continue;
    const column = Math.min(mw - 1, Math.max(0, Math.floor((x / width) * mw)));
    for (let row = 0; row < Math.min(eyeRow, mh); row++) {
      if (mask[row * mw + column]! > 0.5) {
        tops.push(((row + 0.5) / mh) * height);
        break;
      }
    }
  }
  if (tops.length >= 6) {
    tops.sort((a, b) => a - b);
    const top = tops[Math.floor(tops.length * 0.3)]!;
    if (top >= eye.y - 2 * V && top <= eye.y - 0.75 * V) {
      crownY = top;
      crownMeasured = true;
    } else if (top > eye.y - 0.75 * V) {
      crownY = eye.y - 0.75 * V;
    }
  }
  return { chinY, crownY, crownMeasured };
}

export async function analysePhoto(file: File): Promise<PhotoAnalysis> {
  const { detector, segmenter } = await loadFaceModels();
  const photo = await decodeScanImage(file, file.name);
  let canvas: HTMLCanvasElement;
  try {
    const s = Math.min(1, 1800 / Math.max(photo.width, photo.height));
    canvas = pageCanvas(Math.max(1, Math.round(photo.width * s)), Math.max(1, Math.round(photo.height * s)));
    context2d(canvas).drawImage(photo.source, 0, 0, canvas.width, canvas.height);
  } finally {
    photo.close();
  }
  const { width, height } = canvas;
  let levelled: HTMLCanvasElement | undefined;
  try {
    const face = findFace(detector, canvas);
    if (!face) throw faceNotFound(file.name);
    const [a, b] = [face.kp[0]!, face.kp[1]!].sort((p, q) => p.x - q.x);
    const roll = Math.atan2(b!.y - a!.y, b!.x - a!.x);
    const eye = { x: (a!.x + b!.x) / 2, y: (a!.y + b!.y) / 2 };
    const correction = Math.abs(roll) < (MAX_LEVEL_DEGREES * Math.PI) / 180 ? roll : 0;

    levelled = pageCanvas(width, height);
    const context = context2d(levelled);
    context.drawImage(canvas, 0, 0);
    context.save();
    context.translate(eye.x, eye.y);
    context.rotate(-correction);
    context.translate(-eye.x, -eye.y);
    context.drawImage(canvas, 0, 0);
    context.restore();
    releaseCanvas(canvas);

    const level = (p: { x: number; y: number }) => rotateAbout(p, eye, -correction);
    const mouth = level(face.kp[3]!);
    const faceBottom = level({ x: face.bb.originX + face.bb.width / 2, y: face.bb.originY + face.bb.height });

    let mask: Float32Array | undefined;
    let mw = 0;
    let mh = 0;
    segmenter.segment(levelled, (result) => {
      const first = result.confidenceMasks?.[0];
      if (!first) return;
      mask = first.getAsFloat32Array().slice();
      mw = first.width;
      mh = first.height;
    });
    if (!mask || mw === 0 || mh === 0) throw faceNotFound(file.name);

    // The person mask must cover most of the face, or the detection was something else.
    const cell = (p: { x: number; y: number }) => {
      const cx = Math.min(mw - 1, Math.max(0, Math.floor((p.x / width) * mw)));
      const cy = Math.min(mh - 1, Math.max(0, Math.floor((p.y / height) * mh)));
      return mask![cy * mw + cx]!;
    };
    const stepX = Math.max(1, face.bb.width / 20);
    const stepY = Math.max(1, face.bb.height / 20);
    let sampled = 0;
    let person = 0;
    for (let y = face.bb.originY + 0.2 * face.bb.height; y <= face.bb.originY + 0.8 * face.bb.height; y += stepY) {
      for (let x = face.bb.originX + 0.2 * face.bb.width; x <= face.bb.originX + 0.8 * face.bb.width; x += stepX) {
        if (x < 0 || y < 0 || x >= width || y >= height) continue;
        sampled++;
        if (cell(level({ x, y })) > 0.5) person++;
      }
    }
    if (sampled === 0 || person / sampled < 0.35) throw faceNotFound(file.name);

    const head = measureHead(mask, mw, mh, width, height, eye, mouth.y, faceBottom.y, face.bb.width);
    const analysis: PhotoAnalysis = {
      canvas: levelled,
      width,
      height,
      mask,
      mw,
      mh,
      eyeY: eye.y,
      centerX: eye.x,
      chinY: head.chinY,
      crownY: head.crownY,
      faceWidth: face.bb.width,
      crownMeasured: head.crownMeasured,
    };
    levelled = undefined;
    return analysis;
  } finally {
    releaseCanvas(canvas);
    releaseCanvas(levelled);
  }
}

const analyses = new Map<File, Promise<PhotoAnalysis>>();

/** The analysis of one photo at a time, shared by the editor's preview and the run. */
export function getPhotoAnalysis(file: File): Promise<PhotoAnalysis> {
  const cached = analyses.get(file);
  if (cached) return cached;
  for (const [other, pending] of analyses) {
    analyses.delete(other);
    pending.then((a) => releaseCanvas(a.canvas)).catch(() => undefined);
  }
  const started = analysePhoto(file);
  analyses.set(file, started);
  started.catch(() => {
    if (analyses.get(file) === started) analyses.delete(file);
  });
  return started;
}

// ---- composition --------------------------------------------------------------------------------

export interface IdPhotoOptions {
  background: string;
  zoom: number;
  dx: number;
  dy: number;
}

export interface ComposedIdPhoto {
  canvas: Surface;
  notes: string[];
}

export const ZOOM_RANGE: Band = [0.85, 1.15];
export const SHIFT_RANGE: Band = [-0.15, 0.15];

const clampTo = (value: unknown, [low, high]: Band, fallback: number): number =>
  typeof value === "number" && Number.isFinite(value) ? Math.min(high, Math.max(low, value)) : fallback;

export function normaliseIdPhotoOptions(options: Record<string, unknown>): IdPhotoOptions {
  const background = options.background;
  return {
    background: background === "keep" || (typeof background === "string" && /^#[0-9a-f]{6}$/i.test(background)) ? background : "default",
    zoom: clampTo(options.zoom, ZOOM_RANGE, 1),
    dx: clampTo(options.dx, SHIFT_RANGE, 0),
    dy: clampTo(options.dy, SHIFT_RANGE, 0),
  };
}

export const NOTE_SOFT = "Your photo is small for this format, so the result may look soft. A sharper or closer photo gives a better result.";
export const NOTE_TIGHT =
  "Your photo is cropped close, so the background fills in at the edges. A photo with more space around your head and shoulders looks more natural.";
export const NOTE_TOP = "Your photo has little space above your head. Check the result, or use a photo with more space above.";
export const NOTE_ESTIMATED = "The top of your head was estimated. Check the head size and adjust if needed.";

export interface CropWindow {
  left: number;
  top: number;
  width: number;
  height: number;
  /** Output pixels per photo pixel. */
  k: number;
}

type HeadPlacement = Pick<PhotoAnalysis, "eyeY" | "centerX" | "chinY" | "crownY">;

/** Where the output's window lies in the photo, so that the head and eyes land in the bands. */
export function cropWindow(a: HeadPlacement, format: IdPhotoFormat, o: IdPhotoOptions): CropWindow {
  const W = format.widthPx;
  const H = format.heightPx;
  const h = Math.max(8, a.chinY - a.crownY);
  const t = ((format.head[0] + format.head[1]) / 2) * o.zoom;
  const k = (t * H) / h;
  let top: number;
  if (format.eyesFromTop) {
    const e = ((format.eyesFromTop[0] + format.eyesFromTop[1]) / 2) * H;
    top = a.eyeY - e / k;
    if ((a.crownY - top) * k < 0.03 * H) top = a.crownY - (0.03 * H) / k;
  } else {
    top = a.crownY - ((1 - t) * 0.42 * H) / k;
  }
  top -= (o.dy * H) / k;
  const left = a.centerX - W / 2 / k - (o.dx * W) / k;
  return { left, top, width: W / k, height: H / k, k };
}

export function compositionNotes(win: CropWindow, photoWidth: number, photoHeight: number, crownMeasured: boolean): string[] {
  const notes: string[] = [];
  if (win.k > 1.7) notes.push(NOTE_SOFT);
  const pastBottom = win.top + win.height - photoHeight > 0.04 * win.height;
  const pastLeft = -win.left > 0.04 * win.width;
  const pastRight = win.left + win.width - photoWidth > 0.04 * win.width;
  if (pastBottom || pastLeft || pastRight) notes.push(NOTE_TIGHT);
  if (-win.top > 0.02 * win.height) notes.push(NOTE_TOP);
  if (!crownMeasured) notes.push(NOTE_ESTIMATED);
  return notes;
}

const toHex = (v: number) => Math.round(v).toString(16).padStart(2, "0");

export function averageBackground(a: PhotoAnalysis): string {
  try {
    const { width, height, mask, mw, mh } = a;
    const pixels = context2d(a.canvas, true).getImageData(0, 0, width, height).data;
    const e = Math.max(2, Math.round(0.04 * Math.min(width, height)));
    const sum: [number, number, number] = [0, 0, 0];
    let n = 0;
    const take = (x: number, y: number) => {
      const cx = Math.min(mw - 1, Math.max(0, Math.floor((x / width) * mw)));
      const cy = Math.min(mh - 1, Math.max(0, Math.floor((y / height) * mh)));
      if (mask[cy * mw + cx]! >= 0.3) return;
      const i = (y * width + x) * 4;
      sum[0] += pixels[i]!;
      sum[1] += pixels[i + 1]!;
      sum[2] += pixels[i + 2]!;
      n++;
    };
    for (let y = 0; y < Math.min(e, height); y++) for (let x = 0; x < width; x++) take(x, y);
    for (let y = e; y < Math.round(height / 2); y++) {
      for (let x = 0; x < Math.min(e, width); x++) take(x, y);
      for (let x = Math.max(0, width - e); x < width; x++) take(x, y);
    }
    if (n === 0) return "#ffffff";
    return "#" + sum.map((s) => toHex(s / n)).join("");
  } catch {
    return "#ffffff";
  }
}

/** Window means over a (2r + 1) square clipped at the borders, from a summed-area table. */
export function boxMean(values: ArrayLike<number>, width: number, height: number, radius: number): Float64Array {
  const stride = width + 1;
  const table = new Float64Array(stride * (height + 1));
  for (let y = 0; y < height; y++) {
    let row = 0;
    for (let x = 0; x < width; x++) {
      row += values[y * width + x]!;
      table[(y + 1) * stride + x + 1] = table[y * stride + x + 1]! + row;
    }
  }
  const out = new Float64Array(width * height);
  for (let y = 0; y < height; y++) {
    const y0 = Math.max(0, y - radius);
    const y1 = Math.min(height, y + radius + 1);
    for (let x = 0; x < width; x++) {
      const x0 = Math.max(0, x - radius);
      const x1 = Math.min(width, x + radius + 1);
      const total = table[y1 * stride + x1]! - table[y0 * stride + x1]! - table[y1 * stride + x0]! + table[y0 * stride + x0]!;
      out[y * width + x] = total / ((y1 - y0) * (x1 - x0));
    }
  }
  return out;
}

/** The guided filter (He, Sun and Tang) of `input` with the colour guide's RGB (RGBA bytes). */
export function guidedFilter(
  guide: ArrayLike<number>,
  input: ArrayLike<number>,
  width: number,
  height: number,
  radius: number,
  epsilon: number,
): Float64Array {
  const n = width * height;
  const channel = (c: number) => {
    const v = new Float64Array(n);
    for (let i = 0; i < n; i++) v[i] = guide[i * 4 + c]! / 255;
    return v;
  };
  const I = [channel(0), channel(1), channel(2)] as const;
  const mean = (v: ArrayLike<number>) => boxMean(v, width, height, radius);
  const product = (a: ArrayLike<number>, b: ArrayLike<number>) => {
    const v = new Float64Array(n);
    for (let i = 0; i < n; i++) v[i] = a[i]! * b[i]!;
    return v;
  };
  const mI = I.map(mean);
  const mp = mean(input);
  const mIp = I.map((c) => mean(product(c, input)));
  const pairs = [[0, 0], [0, 1], [0, 2], [1, 1], [1, 2], [2, 2]] as const;
  const mII = pairs.map(([a, b]) => mean(product(I[a], I[b])));
  const aR = new Float64Array(n);
  const aG = new Float64Array(n);
  const aB = new Float64Array(n);
  const bb = new Float64Array(n);
  for (let i = 0; i < n; i++) {
    const m0 = mI[0]![i]!;
    const m1 = mI[1]![i]!;
    const m2 = mI[2]![i]!;
    const p = mp[i]!;
    const c0 = mIp[0]![i]! - m0 * p;
    const c1 = mIp[1]![i]! - m1 * p;
    const c2 = mIp[2]![i]! - m2 * p;
    const rr = mII[0]![i]! - m0 * m0 + epsilon;
    const rg = mII[1]![i]! - m0 * m1;
    const rb = mII[2]![i]! - m0 * m2;
    const gg = mII[3]![i]! - m1 * m1 + epsilon;
    const gb = mII[4]![i]! - m1 * m2;
    const bl = mII[5]![i]! - m2 * m2 + epsilon;
    // Inverse of the symmetric covariance by cofactors.
    const i00 = gg * bl - gb * gb;
    const i01 = gb * rb - rg * bl;
    const i02 = rg * gb - gg * rb;
    const i11 = rr * bl - rb * rb;
    const i12 = rb * rg - rr * gb;
    const i22 = rr * gg - rg * rg;
    const det = rr * i00 + rg * i01 + rb * i02;
    const a0 = (i00 * c0 + i01 * c1 + i02 * c2) / det;
    const a1 = (i01 * c0 + i11 * c1 + i12 * c2) / det;
    const a2 = (i02 * c0 + i12 * c1 + i22 * c2) / det;
    aR[i] = a0;
    aG[i] = a1;
    aB[i] = a2;
    bb[i] = p - (a0 * m0 + a1 * m1 + a2 * m2);
  }
  const maR = mean(aR);
  const maG = mean(aG);
  const maB = mean(aB);
  const mb = mean(bb);
  const q = new Float64Array(n);
  for (let i = 0; i < n; i++) q[i] = maR[i]! * I[0][i]! + maG[i]! * I[1][i]! + maB[i]! * I[2][i]! + mb[i]!;
  return q;
}

export function smoothstep(a: number, b: number, v: number): number {
  const s = Math.min(1, Math.max(0, (v - a) / (b - a)));
  return s * s * (3 - 2 * s);
}

export function composeIdPhoto(a: PhotoAnalysis, format: IdPhotoFormat, o: IdPhotoOptions): ComposedIdPhoto {
  const W = format.widthPx;
  const H = format.heightPx;
  const win = cropWindow(a, format, o);
  const notes = compositionNotes(win, a.width, a.height, a.crownMeasured);
  const canvas = createCanvas(W, H);
  const temporary: Surface[] = [];
  try {
    const out = context2d(canvas);
    out.fillStyle = o.background === "default" ? format.background : o.background === "keep" ? averageBackground(a) : o.background;
    out.fillRect(0, 0, W, H);

    const x0 = Math.max(0, win.left);
    const y0 = Math.max(0, win.top);
    const x1 = Math.min(a.width, win.left + win.width);
    const y1 = Math.min(a.height, win.top + win.height);
    if (x1 <= x0 || y1 <= y0) return { canvas, notes };
    const k = win.k;
    const place = [(x0 - win.left) * k, (y0 - win.top) * k, (x1 - x0) * k, (y1 - y0) * k] as const;
    if (o.background === "keep") {
      out.drawImage(a.canvas, x0, y0, x1 - x0, y1 - y0, ...place);
      return { canvas, notes };
    }

    const layer = createCanvas(W, H);
    temporary.push(layer);
    const layerContext = context2d(layer, true);
    layerContext.drawImage(a.canvas, x0, y0, x1 - x0, y1 - y0, ...place);

    const maskImage = createCanvas(a.mw, a.mh);
    temporary.push(maskImage);
    const maskContext = context2d(maskImage);
    const maskPixels = maskContext.createImageData(a.mw, a.mh);
    for (let i = 0; i < a.mw * a.mh; i++) {
      maskPixels.data[i * 4] = maskPixels.data[i * 4 + 1] = maskPixels.data[i * 4 + 2] = 255;
      maskPixels.data[i * 4 + 3] = Math.round(Math.min(1, Math.max(0, a.mask[i]!)) * 255);
    }
    maskContext.putImageData(maskPixels, 0, 0);
    const matte = createCanvas(W, H);
    temporary.push(matte);
    const matteContext = context2d(matte, true);
    const sx = a.mw / a.width;
    const sy = a.mh / a.height;
    matteContext.drawImage(maskImage, x0 * sx, y0 * sy, (x1 - x0) * sx, (y1 - y0) * sy, ...place);
    const matteAlpha = matteContext.getImageData(0, 0, W, H).data;
    const coarse = new Float64Array(W * H);
    for (let i = 0; i < W * H; i++) coarse[i] = matteAlpha[i * 4 + 3]! / 255;

    const photo = layerContext.getImageData(0, 0, W, H);
    const radius = Math.max(4, Math.round(Math.max(W, H) / 70));
    const refined = guidedFilter(photo.data, coarse, W, H, radius, 0.0004);
    for (let i = 0; i < W * H; i++) {
      if (photo.data[i * 4 + 3] === 0) continue;
      photo.data[i * 4 + 3] = Math.round(255 * smoothstep(0.4, 0.85, refined[i]!));
    }
    layerContext.putImageData(photo, 0, 0);
    out.drawImage(layer, 0, 0);
    return { canvas, notes };
  } catch (failure) {
    releaseCanvas(canvas);
    throw failure;
  } finally {
    temporary.forEach(releaseCanvas);
  }
}

// ---- the files ----------------------------------------------------------------------------------

const JPEG_QUALITIES = [0.95, 0.9, 0.85, 0.8, 0.75, 0.7, 0.65, 0.6, 0.55, 0.5] as const;

async function jpegOf(canvas: Surface, quality: number): Promise<Blob> {
  const blob = await canvasToBlob(canvas, "image/jpeg", quality);
  if (blob.type !== "image/jpeg") throw tooLargeError();
  return blob;
}

/** Writes the resolution into the JFIF header, adding one when the JPEG has none. */
export async function setJpegDpi(blob: Blob, dpi: number): Promise<Blob> {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  if (bytes.length < 2 || bytes[0] !== 0xff || bytes[1] !== 0xd8) return blob;
  const hi = (dpi >> 8) & 0xff;
  const lo = dpi & 0xff;
  const jfif = bytes.length >= 18 && bytes[2] === 0xff && bytes[3] === 0xe0 && String.fromCharCode(...bytes.subarray(6, 10)) === "JFIF";
  if (jfif) {
    const copy = bytes.slice();
    copy[13] = 1;
    copy[14] = hi;
    copy[15] = lo;
    copy[16] = hi;
    copy[17] = lo;
    return new Blob([copy], { type: "image/jpeg" });
  }
  const segment = new Uint8Array([0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x01, hi, lo, hi, lo, 0x00, 0x00]);
  return new Blob([bytes.subarray(0, 2), segment, bytes.subarray(2)], { type: "image/jpeg" });
}

/** The photo as JPEG at the best quality within the format's limit (down to 0.5), with its dpi. */
export async function encodeIdPhoto(canvas: Surface, format: IdPhotoFormat): Promise<Blob> {
  const limit = format.maxKb * 1024;
  let blob: Blob | undefined;
  for (const quality of JPEG_QUALITIES) {
    blob = await jpegOf(canvas, quality);
    if (blob.size <= limit) break;
  }
  return setJpegDpi(blob!, format.dpi);
}

export interface SheetGrid {
  columns: number;
  rows: number;
}

export const SHEET_4X6 = { width: 1800, height: 1200, gap: 24, margin: 36 } as const;

export function sheet4x6Grid(format: IdPhotoFormat): SheetGrid & { pw: number; ph: number } {
  const pw = Math.round((format.widthMm / 25.4) * 300);
  const ph = Math.round((format.heightMm / 25.4) * 300);
  const { width, height, gap, margin } = SHEET_4X6;
  return {
    pw,
    ph,
    columns: Math.max(1, Math.floor((width - 2 * margin + gap) / (pw + gap))),
    rows: Math.max(1, Math.floor((height - 2 * margin + gap) / (ph + gap))),
  };
}

export async function makePrintSheet4x6(canvas: Surface, format: IdPhotoFormat): Promise<Blob> {
  const { pw, ph, columns, rows } = sheet4x6Grid(format);
  const { width, height, gap } = SHEET_4X6;
  const sheet = createCanvas(width, height);
  try {
    const context = context2d(sheet);
    context.fillStyle = "#ffffff";
    context.fillRect(0, 0, width, height);
    const left = Math.round((width - (columns * pw + (columns - 1) * gap)) / 2);
    const top = Math.round((height - (rows * ph + (rows - 1) * gap)) / 2);
    context.strokeStyle = "#c8ccd4";
    context.lineWidth = 2;
    for (let r = 0; r < rows; r++) {
      for (let c = 0; c < columns; c++) {
        const x = left + c * (pw + gap);
        const y = top + r * (ph + gap);
        context.drawImage(canvas, x, y, pw, ph);
        context.strokeRect(x - 1, y - 1, pw + 2, ph + 2);
      }
    }
    return await setJpegDpi(await jpegOf(sheet, 0.95), 300);
  } finally {
    releaseCanvas(sheet);
  }
}

const MM = 72 / 25.4;
export const A4_MM = { width: 210, height: 297, gap: 3, margin: 12 } as const;

export function a4Grid(format: IdPhotoFormat): SheetGrid {
  const { width, height, gap, margin } = A4_MM;
  return {
    columns: Math.max(1, Math.floor((width - 2 * margin + gap) / (format.widthMm + gap))),
    rows: Math.max(1, Math.min(4, Math.floor((height - 2 * margin + gap) / (format.heightMm + gap)))),
  };
}

export async function makeA4Sheet(jpeg: Blob, format: IdPhotoFormat): Promise<Blob> {
  const lib = await loadPdfLib();
  const doc = await lib.PDFDocument.create();
  doc.setTitle("ID photos, " + format.label);
  doc.setCreator(VornCreatorTag);
  doc.setProducer("Vorn");
  const page = doc.addPage([A4_MM.width * MM, A4_MM.height * MM]);
  const image = await doc.embedJpg(new Uint8Array(await jpeg.arrayBuffer()));
  const { columns, rows } = a4Grid(format);
  const w = format.widthMm * MM;
  const h = format.heightMm * MM;
  const gap = A4_MM.gap * MM;
  const left = (page.getWidth() - (columns * w + (columns - 1) * gap)) / 2;
  const top = page.getHeight() - A4_MM.margin * MM;
  for (let r = 0; r < rows; r++) {
    for (let c = 0; c < columns; c++) {
      const x = left + c * (w + gap);
      const y = top - h - r * (h + gap);
      page.drawImage(image, { x, y, width: w, height: h });
      page.drawRectangle({ x, y, width: w, height: h, borderWidth: 0.4, borderColor: lib.rgb(0.78, 0.8, 0.83) });
    }
  }
  return savePdfBlob(doc);
}

/** "id-photo-50_8x50_8mm": the millimetres to one decimal, "_" for the point. */
export function idPhotoStem(format: IdPhotoFormat): string {
  const mm = (v: number) => String(Math.round(v * 10) / 10).replace(".", "_");
  return `id-photo-${mm(format.widthMm)}x${mm(format.heightMm)}mm`;
}
