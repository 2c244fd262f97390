// Screenshots as pixels: PNG decoding and encoding (8-bit, not interlaced, as the web view's
// screenshots are), contrast of two pixels, and the focus ring measured from a focused and an
// unfocused picture of the same place.
import { deflateSync, inflateSync } from "node:zlib";

const SIGNATURE = Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]);

/** A PNG as { width, height, data }, data RGBA, 4 bytes a pixel. */
export function decodePng(bytes) {
  const buf = Buffer.isBuffer(bytes) ? bytes : Buffer.from(bytes);
  if (!buf.subarray(0, 8).equals(SIGNATURE)) throw new Error("not a PNG");
  let width = 0, height = 0, type = 0, depth = 0, interlace = 0;
  const idat = [];
  for (let at = 8; at < buf.length;) {
    const length = buf.readUInt32BE(at);
    const kind = buf.toString("latin1", at + 4, at + 8);
    const body = buf.subarray(at + 8, at + 8 + length);
    if (kind === "IHDR") {
      width = body.readUInt32BE(0); height = body.readUInt32BE(4);
      depth = body[8]; type = body[9]; interlace = body[12];
    } else if (kind === "IDAT") idat.push(body);
    else if (kind === "IEND") break;
    at += 12 + length;
  }
  const channels = { 2: 3, 6: 4 }[type];
  if (depth !== 8 || !channels || interlace !== 0) throw new Error(`PNG kind not read here (type ${type}, depth ${depth}, interlace ${interlace})`);
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = rows.subarray(y * stride, (y + 1) * stride);
    const prev = y > 0 ? rows.subarray((y - 1) * stride, y * stride) : null;
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? out[i - channels] : 0;
      const b = prev ? prev[i] : 0;
      const c = prev && i >= channels ? prev[i - channels] : 0;
      let v = line[i];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[i] = v & 255;
    }
  }
  if (channels === 4) return { width, height, data: rows };
  const data = Buffer.alloc(width * height * 4);
  for (let i = 0, j = 0; i < rows.length; i += 3, j += 4) { data[j] = rows[i]; data[j + 1] = rows[i + 1]; data[j + 2] = rows[i + 2]; data[j + 3] = 255; }
  return { width, height, data };
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (buf) => { let c = 0xffffffff; for (const b of buf) c = crcTable[(c ^ b) & 255] ^ (c >>> 8); return (c ^ 0xffffffff) >>> 0; };
const chunk = (kind, body) => {
  const head = Buffer.alloc(8); head.writeUInt32BE(body.length, 0); head.write(kind, 4, "latin1");
  const crc = Buffer.alloc(4); crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), body])), 0);
  return Buffer.concat([head, body, crc]);
};

/** An RGBA picture as PNG bytes. */
export function encodePng({ width, height, data }) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0); ihdr.writeUInt32BE(height, 4); ihdr[8] = 8; ihdr[9] = 6;
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++) data.copy(raw, y * (width * 4 + 1) + 1, y * width * 4, (y + 1) * width * 4);
  return Buffer.concat([SIGNATURE, chunk("IHDR", ihdr), chunk("IDAT", deflateSync(raw)), chunk("IEND", Buffer.alloc(0))]);
}

/** The pictures side by side (a gap between), cut to the box { x, y, w, h } and scaled up. */
export function sideBySide(pictures, box, zoom = 3) {
  const gap = 6;
  const width = (box.w * pictures.length + gap * (pictures.length - 1)) * zoom, height = box.h * zoom;
  const data = Buffer.alloc(width * height * 4, 255);
  pictures.forEach((pic, n) => {
    for (let y = 0; y < height; y++) for (let x = 0; x < box.w * zoom; x++) {
      const sx = box.x + Math.floor(x / zoom), sy = box.y + Math.floor(y / zoom);
      if (sx < 0 || sy < 0 || sx >= pic.width || sy >= pic.height) continue;
      pic.data.copy(data, (y * width + n * (box.w + gap) * zoom + x) * 4, (sy * pic.width + sx) * 4, (sy * pic.width + sx) * 4 + 4);
    }
  });
  return { width, height, data };
}

const linear = (v) => { v /= 255; return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
const LINEAR = Array.from({ length: 256 }, (_, v) => linear(v));
const lumAt = (pic, i) => 0.2126 * LINEAR[pic.data[i]] + 0.7152 * LINEAR[pic.data[i + 1]] + 0.0722 * LINEAR[pic.data[i + 2]];
const ratioOf = (a, b) => (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
const hexAt = (pic, i) => "#" + [0, 1, 2].map((k) => pic.data[i + k].toString(16).padStart(2, "0")).join("");

/** How far out of an element's box a ring is looked for, and how far into it. */
export const RING_OUT = 10;
export const RING_IN = 3;

/**
 * The focus ring of the element whose box (viewport pixels) is given, from the unfocused and the
 * focused picture: the pixels that focus changed near the box's edge are the ring. Across each
 * side, at each place along it, the best contrast of the ring's pixels there against the pixel
 * just beyond the ring's outer edge: a two-tone ring counts where either tone stands out, and a
 * faint glow outside a ring is not taken for its edge. `ratio` is the 2nd percentile of those
 * (stray pixels of a photo aside), `min` the
 * lowest; `cover` the least share of a side's length along which the ring runs (a side at the
 * picture's edge does not count), so that a ring cut off by a clipping box shows.
 */
export function measureRing(plain, focused, box, radius = 0) {
  const { width: W, height: H } = plain;
  const x0 = Math.round(box.x), y0 = Math.round(box.y), x1 = Math.round(box.x + box.w), y1 = Math.round(box.y + box.h);
  const rx0 = Math.max(0, x0 - RING_OUT), ry0 = Math.max(0, y0 - RING_OUT);
  const rx1 = Math.min(W, x1 + RING_OUT), ry1 = Math.min(H, y1 + RING_OUT);
  const inner = (x, y) => x >= x0 + RING_IN && x < x1 - RING_IN && y >= y0 + RING_IN && y < y1 - RING_IN;
  const changedAt = (x, y) => {
    if (x < rx0 || y < ry0 || x >= rx1 || y >= ry1 || inner(x, y)) return false;
    const i = (y * W + x) * 4;
    const d = Math.abs(plain.data[i] - focused.data[i]) + Math.abs(plain.data[i + 1] - focused.data[i + 1]) + Math.abs(plain.data[i + 2] - focused.data[i + 2]);
    return d > 36;
  };
  let changed = 0;
  const mask = new Uint8Array(W * H);
  for (let y = ry0; y < ry1; y++) for (let x = rx0; x < rx1; x++) if (changedAt(x, y)) { mask[y * W + x] = 1; changed++; }
  if (changed === 0) return { seen: false, ratio: 0, min: 0, cover: 0, changed };

  // Only the straight part of each side is judged: where a rounded corner bends the ring away,
  // a line across the side would miss it (the middle third of a side that is all curve).
  const bend = Math.ceil(Math.min(radius, (x1 - x0) / 2, (y1 - y0) / 2));
  const straight = (from, to) => (to - from > 2 * bend + 2 ? [from + bend, to - bend] : [Math.round(from + (to - from) / 3), Math.round(to - (to - from) / 3)]);
  const [ax, bx] = straight(Math.max(0, x0), Math.min(W, x1));
  const [ay, by] = straight(Math.max(0, y0), Math.min(H, y1));

  // Coverage of each side: along its length, any ring pixel across the band at that place.
  const band = (along, from, to, horizontal) => {
    for (let t = from; t < to; t++) {
      const x = horizontal ? along : t, y = horizontal ? t : along;
      if (x >= 0 && y >= 0 && x < W && y < H && mask[y * W + x]) return true;
    }
    return false;
  };
  const sides = [];
  const sideCover = (start, end, from, to, horizontal) => {
    let hit = 0, all = 0;
    for (let a = start; a < end; a++) { all++; if (band(a, from, to, horizontal)) hit++; }
    return all ? hit / all : 1;
  };
  if (y0 - RING_OUT >= 0) sides.push(sideCover(ax, bx, y0 - RING_OUT, y0 + RING_IN, true));
  if (y1 + RING_OUT <= H) sides.push(sideCover(ax, bx, y1 - RING_IN, y1 + RING_OUT, true));
  if (x0 - RING_OUT >= 0) sides.push(sideCover(ay, by, x0 - RING_OUT, x0 + RING_IN, false));
  if (x1 + RING_OUT <= W) sides.push(sideCover(ay, by, x1 - RING_IN, x1 + RING_OUT, false));
  const cover = sides.length ? Math.min(...sides) : 1;

  // Across each side, at each place along it: the outermost pixel focus changed ends the ring,
  // the pixel beyond it is what the ring stands against.
  const samples = [];
  const across = (along, from, step, horizontal) => {
    const at = (t) => (horizontal ? [along, from + t * step] : [from + t * step, along]);
    let last = -1;
    for (let t = 0; t < RING_IN + RING_OUT; t++) {
      const [x, y] = at(t);
      if (x >= 0 && y >= 0 && x < W && y < H && mask[y * W + x]) last = t;
    }
    if (last < 0) return;
    const [ox, oy] = at(last + 1);
    if (ox < 0 || oy < 0 || ox >= W || oy >= H) return;
    const out = (oy * W + ox) * 4, outLum = lumAt(focused, out);
    let best = 0, bestAt = out;
    for (let t = 0; t <= last; t++) {
      const [x, y] = at(t);
      if (!mask[y * W + x]) continue;
      const i = (y * W + x) * 4, r = ratioOf(lumAt(focused, i), outLum);
      if (r > best) { best = r; bestAt = i; }
    }
    samples.push({ r: best, ring: hexAt(focused, bestAt), around: hexAt(focused, out) });
  };
  for (let x = ax; x < bx; x++) {
    across(x, y0 + RING_IN - 1, -1, true);
    across(x, y1 - RING_IN, 1, true);
  }
  for (let y = ay; y < by; y++) {
    across(y, x0 + RING_IN - 1, -1, false);
    across(y, x1 - RING_IN, 1, false);
  }
  if (samples.length === 0) return { seen: true, ratio: 0, min: 0, cover, changed };
  samples.sort((a, b) => a.r - b.r);
  const at = samples[Math.floor(samples.length * 0.02)];
  return { seen: true, ratio: at.r, min: samples[0].r, ring: at.ring, around: at.around, cover, changed };
}

/**
 * How the edge of a box drawn on a picture (viewport pixels) stands out, per side: at each place
 * along the middle of the side, the boundary pixel (of the two straddling it) that differs most
 * from the ground 3 px outside, against that ground (`out`) and against the box's own pixels 3 px
 * inside (`in`); each the 10th percentile along the side. `sides` names which to judge.
 */
export function edgeContrast(picture, box, sides = ["top", "right", "bottom", "left"]) {
  const { width: W, height: H } = picture;
  const x0 = Math.round(box.x), y0 = Math.round(box.y), x1 = Math.round(box.x + box.w), y1 = Math.round(box.y + box.h);
  const lum = (x, y) => (x >= 0 && y >= 0 && x < W && y < H ? lumAt(picture, (y * W + x) * 4) : null);
  // Per side: a place along it gives [outside, the two boundary pixels, inside].
  const lines = {
    top: (t) => [lum(t, y0 - 3), lum(t, y0 - 1), lum(t, y0), lum(t, y0 + 3)],
    bottom: (t) => [lum(t, y1 + 2), lum(t, y1), lum(t, y1 - 1), lum(t, y1 - 4)],
    left: (t) => [lum(x0 - 3, t), lum(x0 - 1, t), lum(x0, t), lum(x0 + 3, t)],
    right: (t) => [lum(x1 + 2, t), lum(x1, t), lum(x1 - 1, t), lum(x1 - 4, t)],
  };
  const result = {};
  for (const side of sides) {
    const [from, to] = side === "top" || side === "bottom" ? [x0, x1] : [y0, y1];
    const outs = [], ins = [];
    for (let t = Math.round(from + (to - from) * 0.1); t < to - (to - from) * 0.1; t++) {
      const [out, a, b, inside] = lines[side](t);
      if ([out, a, b, inside].includes(null)) continue;
      const edge = ratioOf(a, out) > ratioOf(b, out) ? a : b;
      outs.push(ratioOf(edge, out));
      ins.push(ratioOf(edge, inside));
    }
    const p10 = (list) => (list.length ? list.sort((x, y) => x - y)[Math.floor(list.length / 10)] : 0);
    result[side] = { out: Math.round(p10(outs) * 100) / 100, in: Math.round(p10(ins) * 100) / 100 };
  }
  return result;
}
