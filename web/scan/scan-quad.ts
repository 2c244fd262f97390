// Page quads: four corners as fractions of the oriented photo, top-left, top-right,
// bottom-right, bottom-left, as x, y pairs.

export type ScanQuad = readonly number[];

export const FULL_FRAME_QUAD: ScanQuad = Object.freeze([0, 0, 1, 0, 1, 1, 0, 1]);

/** Eight finite numbers, each within the photo give or take a rounding hair. */
export function isQuadShape(value: unknown): value is ScanQuad {
  return (
    Array.isArray(value) &&
    value.length === 8 &&
    value.every((v) => typeof v === "number" && Number.isFinite(v) && v >= -0.001 && v <= 1.001)
  );
}

export function quadSize(quad: ScanQuad, width = 1, height = 1): { width: number; height: number } {
  const x = (i: number) => quad[2 * i]! * width;
  const y = (i: number) => quad[2 * i + 1]! * height;
  const length = (a: number, b: number) => Math.hypot(x(b) - x(a), y(b) - y(a));
  return { width: Math.max(length(0, 1), length(3, 2)), height: Math.max(length(0, 3), length(1, 2)) };
}

/** Convex (either turning sense) and more than 4 px, or 1 % without sizes, each way. */
export function isUsableQuad(quad: ScanQuad, width?: number, height?: number): boolean {
  if (!Array.isArray(quad) || quad.length !== 8 || !quad.every((v) => Number.isFinite(v))) return false;
  const sized = width !== undefined && height !== undefined;
  const w = width ?? 1;
  const h = height ?? 1;
  let sign = 0;
  for (let i = 0; i < 4; i++) {
    const [a, b, c] = [i, (i + 1) % 4, (i + 2) % 4];
    const ax = quad[2 * a]! * w, ay = quad[2 * a + 1]! * h;
    const bx = quad[2 * b]! * w, by = quad[2 * b + 1]! * h;
    const cx = quad[2 * c]! * w, cy = quad[2 * c + 1]! * h;
    const turn = (bx - ax) * (cy - by) - (by - ay) * (cx - bx);
    if (!(Math.abs(turn) >= 1e-9)) return false;
    const s = Math.sign(turn);
    if (sign !== 0 && s !== sign) return false;
    sign = s;
  }
  const size = quadSize(quad, w, h);
  const least = sized ? 4 : 0.01;
  return size.width > least && size.height > least;
}

/** Each turn makes the bottom-left corner the new top-left: the content turns a quarter clockwise. */
export function rotateQuad(quad: ScanQuad, turns: number): number[] {
  const t = (((Math.round(turns) % 4) + 4) % 4) || 0;
  const out: number[] = new Array<number>(8);
  for (let i = 0; i < 4; i++) {
    const from = (i - t + 4) % 4;
    out[2 * i] = quad[2 * from]!;
    out[2 * i + 1] = quad[2 * from + 1]!;
  }
  return out;
}

/** The quad with one corner moved (clamped to the photo), or null when it would fold or shrink. */
export function moveCorner(quad: ScanQuad, corner: number, x: number, y: number, width: number, height: number): number[] | null {
  const next = [...quad];
  next[2 * corner] = Math.min(1, Math.max(0, x));
  next[2 * corner + 1] = Math.min(1, Math.max(0, y));
  return isUsableQuad(next, width, height) ? next : null;
}
