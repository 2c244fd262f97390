// Face analysis of an ID photo: the face found, the photo levelled at the eyes, the person mask,
// and where the chin and the top of the head are.

import { type Context2d, MAX_CANVAS_PIXELS, releaseCanvas } from "../../toolkit/canvas";
import { EngineError, tooLargeError, toolLoadError } from "../../toolkit/errors";
import { vendorAssets } from "../../imaging/vendor";
import { installNetworkGuard } from "../../imaging/worker";
import { decodeScanImage } from "../../imaging/scan-decode";
import { context2d } from "./drawing";
import { greyRegion, measureEyeRoll, type Point } from "./eye-roll";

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

/**
 * The eye line's angle measured in the photo around the detector's eyes, or null when it cannot
 * be measured well enough to level by (then the photo is left as it is).
 */
function eyeLineRoll(canvas: HTMLCanvasElement, left: Point, right: Point): number | null {
  const d = Math.hypot(right.x - left.x, right.y - left.y);
  if (!(d >= 8)) return null;
  const reach = 1.6 * d;
  const x0 = Math.max(0, Math.floor((left.x + right.x) / 2 - reach));
  const y0 = Math.max(0, Math.floor((left.y + right.y) / 2 - reach));
  const x1 = Math.min(canvas.width, Math.ceil((left.x + right.x) / 2 + reach));
  const y1 = Math.min(canvas.height, Math.ceil((left.y + right.y) / 2 + reach));
  if (x1 - x0 < 8 || y1 - y0 < 8) return null;
  const pixels = context2d(canvas, true).getImageData(x0, y0, x1 - x0, y1 - y0).data;
  // About the strip's own resolution: finer detail only adds noise to the match.
  const factor = Math.max(1, Math.floor(d / 80));
  const region = greyRegion(pixels, x1 - x0, y1 - y0, x0, y0, factor);
  const scaled = (p: Point) => ({ x: p.x / factor, y: p.y / factor });
  return measureEyeRoll(region, scaled(left), scaled(right))?.roll ?? null;
}

/**
 * The photo turned by minus `angle` about `centre`. The corners that the turn uncovers show the
 * photo mirrored at its edges, which continues the background's colours and grain: a kept
 * background shows them, and repeating the edge pixels outward drew streaks there.
 */
function drawLevelled(context: Context2d, photo: HTMLCanvasElement, centre: Point, angle: number) {
  const { width: w, height: h } = photo;
  context.save();
  context.translate(centre.x, centre.y);
  context.rotate(-angle);
  context.translate(-centre.x, -centre.y);
  if (angle !== 0) {
    // Mirrored about a line half a pixel inside each edge, so that every copy reaches one pixel
    // under the photo, which is drawn over them: no seam where they meet. A copy needs no more of
    // the photo than the turn uncovers beyond that edge.
    const reach = Math.min(Math.max(w, h), Math.ceil((w + h) * Math.abs(Math.sin(angle))) + 2);
    const span = (mirrored: boolean, far: boolean, size: number) => {
      if (!mirrored) return { from: 0, length: size, origin: 0 };
      const length = Math.min(size, reach);
      return far ? { from: size - length, length, origin: 2 * size - 1 } : { from: 0, length, origin: 1 };
    };
    for (const [mx, my] of [[true, true], [false, true], [true, false]] as const) {
      for (const farX of mx ? [false, true] : [false]) {
        for (const farY of my ? [false, true] : [false]) {
          const x = span(mx, farX, w);
          const y = span(my, farY, h);
          context.save();
          context.translate(x.origin, y.origin);
          context.scale(mx ? -1 : 1, my ? -1 : 1);
          context.drawImage(photo, x.from, y.from, x.length, y.length, x.from, y.from, x.length, y.length);
          context.restore();
        }
      }
    }
  }
  context.drawImage(photo, 0, 0);
  context.restore();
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
    const [a, b] = [face.kp[0]!, face.kp[1]!].sort((p, q) => p.x - q.x) as [Point, Point];
    const eye = { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
    const roll = eyeLineRoll(canvas, a, b);
    const correction = roll !== null && Math.abs(roll) < (MAX_LEVEL_DEGREES * Math.PI) / 180 ? roll : 0;

    levelled = pageCanvas(width, height);
    drawLevelled(context2d(levelled), canvas, eye, correction);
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
