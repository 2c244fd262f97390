// The head's roll measured from the picture itself. The face detector's eye keypoints come from
// a 128 px view of the photo and are good to a few pixels there, which is several degrees of
// roll; here the two eye regions are compared at the photo's own resolution instead: the left
// eye's region, mirrored, is searched for around the right eye, and the vertical offset of the
// best match is the eye line's slope. Mirroring keeps the comparison fair for a face seen
// straight on, whichever way the eyes look.

export interface Point {
  x: number;
  y: number;
}

/** Grey levels of a region of a picture, row by row; `x`, `y` its origin in the picture. */
export interface GreyRegion {
  grey: Float32Array;
  width: number;
  height: number;
  x: number;
  y: number;
}

export interface EyeRoll {
  /** Radians, the canvas's sense (positive: the right eye lower). */
  roll: number;
  /** Normalised cross-correlation of the mirrored eye regions at the match, -1 to 1. */
  score: number;
}

/** Eye distance in the resampled strip, in its pixels. */
const D = 64;
/** The compared region around the left eye, as fractions of the eye distance. */
const PATCH_W = 0.7;
const PATCH_H = 0.5;
/** How far the match is searched around the right eye's expected place. */
const SEARCH = 0.3;
const MIN_SCORE = 0.55;
/** Below this a further round changes nothing that matters. */
const SETTLED = (0.15 * Math.PI) / 180;
const ROUNDS = 6;
/** How far the picture's eye line may lie from the keypoints' before it is not believed. */
const MAX_DEPARTURE = (20 * Math.PI) / 180;

/** Grey levels from RGBA pixels, averaged over `factor` x `factor` blocks. */
export function greyRegion(rgba: Uint8ClampedArray | Uint8Array, width: number, height: number, x: number, y: number, factor = 1): GreyRegion {
  const f = Math.max(1, Math.floor(factor));
  const w = Math.max(1, Math.floor(width / f));
  const h = Math.max(1, Math.floor(height / f));
  const grey = new Float32Array(w * h);
  for (let gy = 0; gy < h; gy++) {
    for (let gx = 0; gx < w; gx++) {
      let sum = 0;
      for (let dy = 0; dy < f; dy++) {
        let i = ((gy * f + dy) * width + gx * f) * 4;
        for (let dx = 0; dx < f; dx++, i += 4) sum += 0.299 * rgba[i]! + 0.587 * rgba[i + 1]! + 0.114 * rgba[i + 2]!;
      }
      grey[gy * w + gx] = sum / (f * f);
    }
  }
  return { grey, width: w, height: h, x: x / f, y: y / f };
}

function sample(r: GreyRegion, px: number, py: number): number {
  const x = Math.min(r.width - 1, Math.max(0, px - r.x));
  const y = Math.min(r.height - 1, Math.max(0, py - r.y));
  const x0 = Math.floor(x);
  const y0 = Math.floor(y);
  const x1 = Math.min(r.width - 1, x0 + 1);
  const y1 = Math.min(r.height - 1, y0 + 1);
  const fx = x - x0;
  const fy = y - y0;
  const g = r.grey;
  const top = g[y0 * r.width + x0]! * (1 - fx) + g[y0 * r.width + x1]! * fx;
  const bottom = g[y1 * r.width + x0]! * (1 - fx) + g[y1 * r.width + x1]! * fx;
  return top * (1 - fy) + bottom * fy;
}

/**
 * The strip around the eyes, turned upright by `angle` and scaled so that the eyes lie D px
 * apart: strip pixel (u, v) shows the picture at centre + rotate(angle)((u - cu, v - cv) x d / D).
 */
function strip(r: GreyRegion, centre: Point, angle: number, d: number, sw: number, sh: number) {
  const out = new Float32Array(sw * sh);
  const s = d / D;
  const c = Math.cos(angle) * s;
  const n = Math.sin(angle) * s;
  const cu = sw / 2;
  const cv = sh / 2;
  for (let v = 0; v < sh; v++) {
    for (let u = 0; u < sw; u++) {
      const du = u + 0.5 - cu;
      const dv = v + 0.5 - cv;
      out[v * sw + u] = sample(r, centre.x + c * du - n * dv, centre.y + n * du + c * dv);
    }
  }
  const toPicture = (u: number, v: number): Point => {
    const du = u + 0.5 - cu;
    const dv = v + 0.5 - cv;
    return { x: centre.x + c * du - n * dv, y: centre.y + n * du + c * dv };
  };
  return { pixels: out, toPicture };
}

/** Normalised cross-correlation of a template (already centred, with its norm) against a window. */
function correlate(img: Float32Array, iw: number, x0: number, y0: number, t: Float32Array, tw: number, th: number, tNorm: number): number {
  let sum = 0;
  let sum2 = 0;
  let cross = 0;
  for (let y = 0; y < th; y++) {
    const row = (y0 + y) * iw + x0;
    const trow = y * tw;
    for (let x = 0; x < tw; x++) {
      const v = img[row + x]!;
      sum += v;
      sum2 += v * v;
      cross += v * t[trow + x]!;
    }
  }
  const n = tw * th;
  const variance = sum2 - (sum * sum) / n;
  if (variance <= 1e-6 || tNorm <= 1e-6) return -1;
  return cross / Math.sqrt(variance * tNorm);
}

/** The offset (-1 to 1) of a parabola's vertex through three equally spaced values. */
function vertex(a: number, b: number, c: number): number {
  const denominator = a - 2 * b + c;
  if (denominator >= 0) return 0;
  return Math.max(-1, Math.min(1, (a - c) / (2 * denominator)));
}

/** One round: where the mirrored left eye matches best, with the eyes' current estimate. */
function matchRound(r: GreyRegion, left: Point, right: Point) {
  const d = Math.hypot(right.x - left.x, right.y - left.y);
  const angle = Math.atan2(right.y - left.y, right.x - left.x);
  const centre = { x: (left.x + right.x) / 2, y: (left.y + right.y) / 2 };
  const tw = Math.round(PATCH_W * D);
  const th = Math.round(PATCH_H * D);
  const reach = Math.round(SEARCH * D);
  const sw = D + tw + 2 * reach + 4;
  const sh = th + 2 * reach + 4;
  const { pixels, toPicture } = strip(r, centre, angle, d, sw, sh);
  // The left eye sits at u = cu - D / 2, the right one at cu + D / 2, both at v = cv.
  const cu = sw / 2;
  const cv = sh / 2;
  const lx = Math.round(cu - D / 2 - tw / 2);
  const ly = Math.round(cv - th / 2);
  const template = new Float32Array(tw * th);
  let mean = 0;
  for (let y = 0; y < th; y++) {
    for (let x = 0; x < tw; x++) {
      const v = pixels[(ly + y) * sw + lx + (tw - 1 - x)]!;
      template[y * tw + x] = v;
      mean += v;
    }
  }
  mean /= tw * th;
  let tNorm = 0;
  for (let i = 0; i < template.length; i++) {
    template[i]! -= mean;
    tNorm += template[i]! * template[i]!;
  }
  const rx = Math.round(cu + D / 2 - tw / 2);
  const ry = ly;
  const scores = new Float32Array((2 * reach + 1) * (2 * reach + 1));
  const side = 2 * reach + 1;
  let best = -2;
  let bx = 0;
  let by = 0;
  for (let sy = -reach; sy <= reach; sy++) {
    for (let sx = -reach; sx <= reach; sx++) {
      const score = correlate(pixels, sw, rx + sx, ry + sy, template, tw, th, tNorm);
      scores[(sy + reach) * side + sx + reach] = score;
      if (score > best) {
        best = score;
        bx = sx;
        by = sy;
      }
    }
  }
  const at = (sx: number, sy: number) => scores[(sy + reach) * side + sx + reach]!;
  const onEdge = Math.abs(bx) === reach || Math.abs(by) === reach;
  const fx = onEdge ? 0 : vertex(at(bx - 1, by), at(bx, by), at(bx + 1, by));
  const fy = onEdge ? 0 : vertex(at(bx, by - 1), at(bx, by), at(bx, by + 1));
  // The template's centre was the left eye; where it matched is the same point of the right eye.
  const leftCentre = toPicture(lx + (tw - 1) / 2, ly + (th - 1) / 2);
  const rightCentre = toPicture(rx + bx + fx + (tw - 1) / 2, ry + by + fy + (th - 1) / 2);
  return { left: leftCentre, right: rightCentre, score: best, onEdge, d };
}

/**
 * The eye line's angle near the keypoints' one, or null when the picture does not show it
 * clearly enough: a weak match, rounds that do not settle, or a line far from the keypoints'.
 * A match at the edge of the search moves the next round's search that way; the round that
 * settles must find its match inside.
 */
export function measureEyeRoll(region: GreyRegion, left: Point, right: Point): EyeRoll | null {
  let l = left;
  let r = right;
  const d0 = Math.hypot(r.x - l.x, r.y - l.y);
  if (!(d0 >= 8)) return null;
  const start = Math.atan2(r.y - l.y, r.x - l.x);
  let previous = start;
  for (let round = 0; round < ROUNDS; round++) {
    const m = matchRound(region, l, r);
    if (m.score < MIN_SCORE) return null;
    // Keep the eyes' spacing and middle; only the line's direction is measured.
    const angle = Math.atan2(m.right.y - m.left.y, m.right.x - m.left.x);
    const mid = { x: (l.x + r.x) / 2, y: (l.y + r.y) / 2 };
    const half = { x: (Math.cos(angle) * m.d) / 2, y: (Math.sin(angle) * m.d) / 2 };
    l = { x: mid.x - half.x, y: mid.y - half.y };
    r = { x: mid.x + half.x, y: mid.y + half.y };
    if (Math.abs(angle - start) > MAX_DEPARTURE) return null;
    if (!m.onEdge && Math.abs(angle - previous) < SETTLED) return { roll: angle, score: m.score };
    previous = angle;
  }
  return null;
}
