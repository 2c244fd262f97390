// Legibility in the real executable, shared by the contrast files (each its own window, so that
// each stays within its time): every visible text against the background it is drawn on, at rest
// and under the pointer (filters counted), the borders of fields and outlined buttons, the edge of
// Sign PDF's page, the labels and action signs of file badges, measured from computed styles; and
// the focus ring of every focusable element, measured from pixels against what is around it.
import assert from "node:assert/strict";
import { appendFile, mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { execFileSync } from "node:child_process";
import { after, before, test } from "node:test";

import { ARTIFACTS, By, Key, saveScreenshot, sleep, startVorn, waitFor } from "./harness.mjs";
import { fixture, run } from "./image-fixtures.mjs";
import { makePdf } from "./pdf-fixtures.mjs";
import { decodePng, encodePng, measureRing, sideBySide } from "./pixels.mjs";
import { startServices } from "./services.mjs";

export const BODY = 4.5;
const LARGE = 3;
const GRAPHIC = 3;

// Runs in the page. Colours are composited through every ancestor's background layers (each
// gradient stop counted as a possible backdrop, so the worst one decides) and opacity groups;
// text over a picture is left out, as are decoration-only badges and inactive controls.
const MEASURE = String.raw`
const [BODY, LARGE, GRAPHIC, MODE, ROOT] = arguments;
const parseColour = (s) => {
  if (!s) return null;
  if (s === "transparent") return [0, 0, 0, 0];
  let m = s.match(/^rgba?\(([^)]*)\)$/);
  if (m) {
    const p = m[1].split(/[\s,\/]+/).filter(Boolean).map(Number);
    return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1];
  }
  m = s.match(/^color\(srgb ([^)]*)\)$/);
  if (m) {
    const p = m[1].split(/[\s\/]+/).filter(Boolean).map(Number);
    return [p[0] * 255, p[1] * 255, p[2] * 255, p.length > 3 ? p[3] : 1];
  }
  return null;
};
const over = (top, bottom) => {
  const a = top[3];
  return [0, 1, 2].map((i) => top[i] * a + bottom[i] * (1 - a)).concat(1);
};
const mix = (c, b, o) => [0, 1, 2].map((i) => c[i] * o + b[i] * (1 - o)).concat(1);
const lum = (c) => {
  const f = (v) => { v /= 255; return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
  return 0.2126 * f(c[0]) + 0.7152 * f(c[1]) + 0.0722 * f(c[2]);
};
const ratio = (a, b) => { const x = lum(a), y = lum(b); return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05); };
// A brightness filter scales the colours of the element's own drawing and of all inside it.
const brightnessOf = (s) => {
  let k = 1;
  for (const m of (s.filter || "").matchAll(/brightness\(([\d.]+)(%?)\)/g)) k *= Number(m[1]) / (m[2] ? 100 : 1);
  return k;
};
const brighten = (c, k) => (k === 1 ? c : [0, 1, 2].map((i) => Math.min(255, c[i] * k)).concat(c[3]));
const hex = (c) => "#" + c.slice(0, 3).map((v) => Math.round(v).toString(16).padStart(2, "0")).join("");

// The colour functions in one background layer.
const colourRe = /(rgba?\([^)]*\)|color\(srgb [^)]*\)|\btransparent\b)/g;
const splitTop = (text) => {
  const parts = [];
  let depth = 0, start = 0;
  for (let i = 0; i < text.length; i++) {
    if (text[i] === "(") depth++;
    else if (text[i] === ")") depth--;
    else if (text[i] === "," && depth === 0) { parts.push(text.slice(start, i).trim()); start = i + 1; }
  }
  parts.push(text.slice(start).trim());
  return parts;
};
const length = (v, whole) => (v.endsWith("%") ? (parseFloat(v) / 100) * whole : parseFloat(v));
/**
 * A gradient layer: its stops, and where its geometry is understood a function giving its colour
 * at a point of the box; otherwise every stop counts as a possible backdrop.
 */
function gradientOf(part) {
  const m = part.match(/^(repeating-)?(linear|radial)-gradient\((.*)\)$/s);
  if (!m) return null;
  const args = splitTop(m[3]);
  const geometry = colourRe.test(args[0]) ? null : args.shift();
  colourRe.lastIndex = 0;
  const stops = args.map((arg) => {
    const colour = parseColour((arg.match(colourRe) ?? [])[0]);
    colourRe.lastIndex = 0;
    const at = arg.replace(colourRe, "").trim().split(/\s+/).filter(Boolean)[0];
    return { colour, at };
  }).filter((x) => x.colour);
  const colours = stops.map((x) => x.colour);
  const colourAt = (t, scale) => {
    const pos = stops.map((x) => (x.at === undefined ? null : x.at.endsWith("%") ? parseFloat(x.at) / 100 : parseFloat(x.at) / scale));
    if (pos[0] === null) pos[0] = 0;
    if (pos[pos.length - 1] === null) pos[pos.length - 1] = 1;
    for (let i = 1; i < pos.length; i++) {
      if (pos[i] !== null) continue;
      let j = i; while (pos[j] === null) j++;
      for (let k = i; k < j; k++) pos[k] = pos[i - 1] + ((pos[j] - pos[i - 1]) * (k - i + 1)) / (j - i + 1);
    }
    if (t <= pos[0]) return stops[0].colour;
    for (let i = 1; i < stops.length; i++) {
      if (t > pos[i]) continue;
      const f = pos[i] === pos[i - 1] ? 1 : (t - pos[i - 1]) / (pos[i] - pos[i - 1]);
      const a = stops[i - 1].colour, b = stops[i].colour;
      const alpha = a[3] + (b[3] - a[3]) * f;
      if (alpha === 0) return [0, 0, 0, 0];
      return [0, 1, 2].map((c) => (a[c] * a[3] + (b[c] * b[3] - a[c] * a[3]) * f) / alpha).concat(alpha);
    }
    return stops[stops.length - 1].colour;
  };
  if (m[1]) return { colours };
  if (m[2] === "linear") {
    const turns = { "to top": 0, "to right": 90, "to bottom": 180, "to left": 270 };
    const deg = geometry === null ? 180 : geometry.endsWith("deg") ? parseFloat(geometry) : turns[geometry];
    if (deg === undefined) return { colours };
    const a = (deg * Math.PI) / 180;
    return { colours, at: (x, y, w, h) => {
      const L = Math.abs(w * Math.sin(a)) + Math.abs(h * Math.cos(a));
      return colourAt(((x - w / 2) * Math.sin(a) - (y - h / 2) * Math.cos(a)) / L + 0.5, L);
    } };
  }
  const g = geometry?.match(/^(\S+px)\s+(\S+px)\s+at\s+(\S+)\s+(\S+)$/);
  if (!g) return { colours };
  return { colours, at: (x, y, w, h) => {
    const rx = parseFloat(g[1]), ry = parseFloat(g[2]);
    const t = Math.hypot((x - length(g[3], w)) / rx, (y - length(g[4], h)) / ry);
    return colourAt(t, rx);
  } };
}
function layersOf(style) {
  const layers = [];
  const image = style.backgroundImage;
  if (image && image !== "none") {
    for (const part of splitTop(image).reverse()) {
      if (part === "none") continue;
      const gradient = gradientOf(part);
      if (!gradient) return null;
      layers.push(gradient);
    }
  }
  const colour = parseColour(style.backgroundColor);
  if (colour && colour[3] > 0) layers.unshift({ colours: [colour] });
  return layers;
}

// Every ancestor, root first, up to and including el.
const chain = (el) => { const list = []; for (let e = el; e; e = e.parentElement) list.unshift(e); return list; };
// Points of a box where its colour is judged: the middle and towards each corner.
const pointsOf = (r, grow = 0) => {
  const x0 = r.left - grow, y0 = r.top - grow, w = r.width + 2 * grow, h = r.height + 2 * grow;
  return [[0.5, 0.5], [0.1, 0.1], [0.9, 0.1], [0.1, 0.9], [0.9, 0.9]].map(([fx, fy]) => [x0 + fx * w, y0 + fy * h]);
};

/**
 * The possible (opaque) backdrops at the given page points of el's content, each with the
 * opacity groups it sits in; null when a picture lies under it.
 */
function worldsAt(el, points) {
  const all = [];
  for (const [px, py] of points) {
    let worlds = [{ bd: [255, 255, 255, 1], stack: [] }];
    let k = 1;
    for (const e of chain(el)) {
      const s = getComputedStyle(e);
      k *= brightnessOf(s);
      const o = Number(s.opacity);
      if (o < 1) worlds = worlds.map((w) => ({ bd: w.bd, stack: [...w.stack, { o, B: w.bd }] }));
      const layers = layersOf(s);
      if (layers === null) return null;
      const r = e.getBoundingClientRect();
      for (const layer of layers) {
        const stops = (layer.at ? [layer.at(px - r.left, py - r.top, r.width, r.height)] : layer.colours).map((c) => brighten(c, k));
        const next = [];
        for (const w of worlds) for (const c of stops) next.push({ bd: over(c, w.bd), stack: w.stack });
        // Keep the set small: the extremes by luminance and a few between.
        next.sort((a, b) => lum(a.bd) - lum(b.bd));
        worlds = next.length <= 12 ? next : Array.from({ length: 12 }, (_, i) => next[Math.round((i * (next.length - 1)) / 11)]);
      }
    }
    all.push(...worlds);
  }
  return all;
}
const settle = (w, c) => {
  let fg = over(c, w.bd);
  let bg = w.bd;
  for (const { o, B } of [...w.stack].reverse()) { fg = mix(fg, B, o); bg = mix(bg, B, o); }
  return { fg, bg };
};
/** The lowest contrast of colour c drawn over el's content at the points of box r. */
function lowest(el, c, r, grow = 0) {
  const worlds = c && worldsAt(el, pointsOf(r, grow));
  if (!worlds) return null;
  c = brighten(c, chain(el).reduce((k, e) => k * brightnessOf(getComputedStyle(e)), 1));
  let best = null;
  for (const w of worlds) {
    const { fg, bg } = settle(w, c);
    const x = ratio(fg, bg);
    if (!best || x < best.ratio) best = { ratio: x, fg: hex(fg), bg: hex(bg) };
  }
  return best;
}
const opacityOf = (el) => { let o = 1; for (const e of chain(el)) o *= Number(getComputedStyle(e).opacity); return o; };
const visible = (el) => {
  const r = el.getBoundingClientRect();
  if (r.width < 2 || r.height < 2) return false;
  const s = getComputedStyle(el);
  return s.visibility === "visible" && opacityOf(el) > 0;
};
// Text drawn over a photo, a page picture or a video is the picture's business.
function overPicture(el) {
  const r = el.getBoundingClientRect();
  const x = r.left + r.width / 2, y = r.top + r.height / 2;
  if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) return false;
  return document.elementsFromPoint(x, y).some((e) => e !== el && !e.contains(el) && !el.contains(e) && (e.matches("img, video, picture") || /url\(/.test(getComputedStyle(e).backgroundImage)));
}
const inactive = (el) => !!el.closest(":disabled, [aria-disabled='true'], .file-badge, [data-contrast-ignore]");
const describeEl = (el) => {
  const cls = typeof el.className === "string" && el.className.trim() ? "." + el.className.trim().split(/\s+/).join(".") : "";
  return el.tagName.toLowerCase() + cls;
};
const TEXT_INPUT = "input:not([type]), input[type=text], input[type=search], input[type=email], input[type=number], input[type=password], input[type=url], input[type=tel], textarea, select";

const failures = [];
let minText = null;
let minBadge = null;
const note = (entry) => { if (!minText || entry.ratio < minText.ratio) minText = entry; };
const round = (x) => Math.round(x * 100) / 100;
const labelOf = (el) => (el.value || el.textContent || el.getAttribute("aria-label") || "").trim().slice(0, 40);
// Where an element's own text lies (its text nodes), or the element's box for a field.
const textBox = (el, nodes) => {
  if (nodes.length === 0) return el.getBoundingClientRect();
  const range = document.createRange();
  range.setStartBefore(nodes[0]);
  range.setEndAfter(nodes[nodes.length - 1]);
  const r = range.getBoundingClientRect();
  return r.width > 0 && r.height > 0 ? r : el.getBoundingClientRect();
};

// In the hover pass only the hovered element and what is inside it.
const scope = (css) => (MODE === "hover" ? [ROOT, ...ROOT.querySelectorAll(css)].filter((e) => e.matches(css)) : [...document.querySelectorAll(css)]);

// Text.
for (const el of scope("body *")) {
  if (el.matches("script, style, svg *, option")) continue;
  const isField = el.matches(TEXT_INPUT);
  const nodes = isField ? [] : [...el.childNodes].filter((n) => n.nodeType === 3 && n.textContent.trim());
  const own = isField ? (el.tagName === "SELECT" ? el.selectedOptions[0]?.textContent ?? "" : el.value) : nodes.map((n) => n.textContent).join("").trim();
  if (!own || !visible(el) || inactive(el) || overPicture(el)) continue;
  const s = getComputedStyle(el);
  const colour = parseColour(s.webkitTextFillColor && s.webkitTextFillColor !== s.color ? s.webkitTextFillColor : s.color);
  if (!colour || colour[3] === 0) continue;
  const m = lowest(el, colour, textBox(el, nodes));
  if (!m) continue;
  const size = parseFloat(s.fontSize);
  const large = size >= 24 || (size >= 18.66 && Number(s.fontWeight) >= 700);
  const need = large ? LARGE : BODY;
  const entry = { kind: "text", element: describeEl(el), text: own.slice(0, 40), ratio: round(m.ratio), fg: m.fg, bg: m.bg, need };
  note(entry);
  if (m.ratio < need) failures.push(entry);
}

// Borders of fields and outlined buttons: the edge (or the fill) against what is around it.
for (const el of scope(TEXT_INPUT + ", button, [role=button]")) {
  if (!visible(el) || inactive(el) || !el.parentElement) continue;
  const s = getComputedStyle(el);
  const side = ["Top", "Right", "Bottom", "Left"].find((k) => parseFloat(s["border" + k + "Width"]) > 0 && s["border" + k + "Style"] !== "none" && (parseColour(s["border" + k + "Color"])?.[3] ?? 0) > 0);
  if (!side) continue;
  const r = el.getBoundingClientRect();
  const edge = lowest(el.parentElement, parseColour(s["border" + side + "Color"]), r);
  const fillColour = parseColour(s.backgroundColor);
  const fill = fillColour && fillColour[3] > 0 && s.backgroundImage === "none" ? lowest(el.parentElement, fillColour, r) : null;
  if (!edge) continue;
  const best = fill && fill.ratio > edge.ratio ? fill : edge;
  if (best.ratio < GRAPHIC) failures.push({ kind: "border", element: describeEl(el), text: labelOf(el), ratio: round(best.ratio), fg: best.fg, bg: best.bg, need: GRAPHIC });
}

if (MODE === "hover") return { failures, minText };

// The edge of a page the user places things on (Sign PDF's page, its line drawn inside it):
// against the card around it (sign_pdf.test.mjs measures it from pixels).
for (const el of document.querySelectorAll(".sign-page")) {
  if (!visible(el)) continue;
  const line = getComputedStyle(el, "::after");
  const drawn = parseFloat(line.borderTopWidth) > 0 && line.borderTopStyle !== "none";
  const edge = drawn && lowest(el.parentElement, parseColour(line.borderTopColor), el.getBoundingClientRect(), 1);
  if (!edge || edge.ratio < GRAPHIC) failures.push({ kind: "page edge", element: describeEl(el), text: "", ratio: edge ? round(edge.ratio) : 0, fg: edge?.fg ?? null, bg: edge?.bg ?? null, need: GRAPHIC });
}

// The labels of file badges (the type in small capitals on the sheet's band) against the band.
for (const badge of document.querySelectorAll(".file-badge")) {
  if (!visible(badge)) continue;
  for (const band of badge.querySelectorAll("span")) {
    const own = [...band.childNodes].filter((n) => n.nodeType === 3).map((n) => n.textContent).join("").trim();
    if (!own || band.style.borderRadius === "50%") continue;
    const s = getComputedStyle(band);
    const x = ratio(parseColour(s.color), parseColour(s.backgroundColor));
    const entry = { kind: "badge label", element: "file-badge[" + (badge.dataset.front ?? "") + "]", text: own, ratio: round(x), fg: hex(parseColour(s.color)), bg: hex(parseColour(s.backgroundColor)), need: GRAPHIC };
    if (!minBadge || entry.ratio < minBadge.ratio) minBadge = entry;
    if (x < GRAPHIC) failures.push(entry);
  }
}

// The action signs of file badges: the round mark (its fill or its ring) against what is around
// the badge, and the sign against the mark.
for (const badge of document.querySelectorAll(".file-badge")) {
  const sign = [...badge.querySelectorAll("span")].find((e) => e.style.borderRadius === "50%" && e.textContent.trim());
  if (!sign || !visible(badge)) continue;
  const s = getComputedStyle(sign);
  const fill = parseColour(s.backgroundColor);
  const ringPart = splitTop(s.boxShadow).find((x) => /0px 0px 0px [1-9]/.test(x));
  const ring = ringPart ? parseColour((ringPart.match(colourRe) ?? [])[0]) : null;
  const r = sign.getBoundingClientRect();
  const marks = [lowest(badge.parentElement, fill, r), ring && lowest(badge.parentElement, ring, r, 2)].filter(Boolean);
  const mark = marks.sort((x, y) => y.ratio - x.ratio)[0];
  const glyph = ratio(parseColour(s.color), fill);
  if (mark && (mark.ratio < GRAPHIC || glyph < GRAPHIC)) {
    failures.push({ kind: "badge sign", element: "file-badge[" + (badge.dataset.front ?? "") + "]", text: sign.textContent,
      ratio: round(Math.min(mark.ratio, glyph)), fg: mark.fg, bg: mark.bg, need: GRAPHIC });
  }
}

// The focusable elements, for the focus rings measured from pixels; and the elements a pointer
// over them restyles (a :hover rule), for the hover pass.
const focusable = [...document.querySelectorAll("a[href], button, input, select, textarea, [tabindex]")]
  .filter((el) => el.tabIndex >= 0 && !el.matches(":disabled") && !el.closest("[inert], [aria-hidden='true']") && el.getClientRects().length > 0);
const hoverSelectors = new Set();
const walk = (rules) => {
  for (const rule of rules) {
    if (rule.cssRules && !rule.selectorText) walk(rule.cssRules);
    if (!rule.selectorText || !rule.selectorText.includes(":hover")) continue;
    for (const part of splitTop(rule.selectorText)) if (part.includes(":hover")) hoverSelectors.add(part.replaceAll(":hover", ""));
  }
};
for (const sheet of document.styleSheets) { try { walk(sheet.cssRules); } catch { /* another origin's sheet */ } }
const hoverable = new Set();
for (const css of hoverSelectors) {
  let list = [];
  try { list = document.querySelectorAll(css); } catch { continue; }
  for (const el of list) if (visible(el) && !inactive(el) && !el.closest("[inert], [aria-hidden='true']")) hoverable.add(el);
}
// What kind of element each is, on what ground: elements of one kind on one ground look alike.
const kindOf = (el) => ({
  describe: describeEl(el) + (el.type ? "[" + el.type + "]" : ""),
  label: labelOf(el),
  watch: !!el.closest(".split-mode, .crop-stage, .scan-corner-stage"),
  ground: el.closest(".progress-panel, .camera-live") ? "panel" : el.closest(".d-tool-card") ? "card" : "window",
});
return { failures, minText, minBadge, focusable, focusKinds: focusable.map(kindOf), hoverable: [...hoverable], hoverKinds: [...hoverable].map(kindOf) };
`;

// Before the rings are pictured and the hovers measured: no transition stands between a focus and its look, no caret
// blinks and no scroll bar fades in or out between the two pictures, and a
// focusable spot out of sight takes the focus between two elements (a script's focus that moves
// from a keyboard focus keeps showing as the keyboard's).
const PREPARE_RINGS = String.raw`
  if (!document.getElementById("contrast-still")) {
    const still = document.head.appendChild(document.createElement("style"));
    still.id = "contrast-still";
    still.textContent = "*, *::before, *::after { transition: none !important; animation-play-state: paused !important; caret-color: transparent !important; scrollbar-width: none !important; } ::-webkit-scrollbar { display: none !important; }";
  }
  let spot = document.getElementById("contrast-no-focus");
  if (!spot) {
    spot = document.body.appendChild(document.createElement("span"));
    spot.id = "contrast-no-focus";
    spot.tabIndex = -1;
    spot.style.cssText = "position: fixed; left: -40px; top: -40px; width: 1px; height: 1px; outline: none;";
  }
  spot.focus({ preventScroll: true });
`;

// Brings an element into view and says where its ring is looked for: around the element or the
// wrapper close by whose outline, border, shadow or fill the focus changes (a search field round
// its input), else around the nearest box that is drawn (a hidden radio inside its label). Null
// when nothing of it is drawn.
const PLACE_FOR_RING = String.raw`
  const el = arguments[0];
  const shown = (e) => {
    const r = e.getBoundingClientRect();
    let o = 1; for (let x = e; x; x = x.parentElement) o *= Number(getComputedStyle(x).opacity);
    const s = getComputedStyle(e);
    return r.width >= 4 && r.height >= 4 && o > 0 && s.visibility === "visible" && s.clipPath === "none" && s.clip === "auto";
  };
  const near = [el];
  for (let e = el.parentElement, up = 0; e && up < 3; e = e.parentElement, up++) near.push(e);
  // A control that draws its focus on a neighbour (the code field's current digit box).
  const around = el.parentElement ? [...el.parentElement.querySelectorAll("*")].filter((e) => e !== el).slice(0, 60) : [];
  near.push(...around);
  const look = (e) => { const s = getComputedStyle(e); return [s.outlineStyle, s.outlineWidth, s.outlineColor, s.borderTopColor, s.boxShadow, s.backgroundColor].join("|"); };
  const spot = document.getElementById("contrast-no-focus");
  spot.focus({ preventScroll: true });
  const plain = near.map(look);
  el.focus({ preventScroll: true });
  const focused = near.map(look);
  spot.focus({ preventScroll: true });
  let host = near.find((e, i) => plain[i] !== focused[i] && shown(e));
  const radius = host ? Math.max(...["TopLeft", "TopRight", "BottomLeft", "BottomRight"].map((k) => parseFloat(getComputedStyle(host)["border" + k + "Radius"]) || 0)) : 0;
  if (!host) {
    host = el;
    for (let up = 0; host && !shown(host) && up < 3; up++) host = host.parentElement;
  }
  if (!host || !shown(host)) return null;
  const r0 = host.getBoundingClientRect();
  if (r0.top < 12 || r0.left < 12 || r0.bottom > innerHeight - 12 || r0.right > innerWidth - 12) host.scrollIntoView({ block: "center", inline: "nearest" });
  const r = host.getBoundingClientRect();
  if (r.bottom <= 0 || r.right <= 0 || r.top >= innerHeight || r.left >= innerWidth) return null;
  const scroll = [scrollX, scrollY];
  for (let e = host.parentElement; e; e = e.parentElement) if (e.scrollTop || e.scrollLeft) scroll.push(e.scrollTop, e.scrollLeft);
  const cls = typeof el.className === "string" && el.className.trim() ? "." + el.className.trim().split(/\s+/).join(".") : "";
  return {
    box: { x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height) },
    scroll: scroll.join(","), viewport: innerWidth, radius,
    describe: el.tagName.toLowerCase() + cls + (host === el ? "" : " in " + host.tagName.toLowerCase() + (typeof host.className === "string" && host.className.trim() ? "." + host.className.trim().split(/\s+/)[0] : "")),
    label: (el.value || el.getAttribute("aria-label") || el.textContent || "").trim().slice(0, 40),

  };
`;


export const CATEGORIES = {
  "smart-scan": ["extract-text-ocr", "id-photo-maker", "scan-document", "scan-id-card", "scan-passport", "scan-qr-code"],
  conversion: ["doc-to-pdf", "heic-to-jpg", "heic-to-png", "heic-to-webp", "image-to-pdf", "pdf-to-doc", "pdf-to-jpg", "pdf-to-png",
    "pdf-to-ppt", "pdf-to-txt-ocr", "pdf-to-xls", "ppt-to-pdf", "webp-to-jpg", "webp-to-png", "xls-to-pdf"],
  "pdf-tools": ["merge-pdf", "sign-pdf", "split-pdf", "remove-pdf-pages", "pdf-reader"],
  "image-tools": ["crop-image", "compress-image", "resize-image", "split-image"],
  utilities: ["ascii-converter", "base64-encoder-decoder", "document-viewer", "print-pdf"],
};

/**
 * The measuring session of one contrast file: its window (signed in, or at the sign-in screens),
 * the fixtures, and what each page state is measured with; `name` keeps its artefacts apart.
 */
export function contrastSession(name, { signedIn = true } = {}) {
  let services, vorn, d;
  const f = {};
  const summary = [];
  const failed = [];
  const ringLog = [];

  // What was measured already: an element of the same kind on the same ground (the window, the
  // tool card, a dark panel) rings and hovers alike wherever it is; over a photo each place counts.
  const seenRings = new Set();
  const seenHovers = new Set();
  const picture = async () => decodePng(Buffer.from(await d.takeScreenshot(), "base64"));
  const frame = () => d.executeAsyncScript(`const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 40)));`);

  /**
   * The focus ring of every focusable element from pixels: the page with the focus on nothing
   * visible, then on the element; the changed pixels around it are its ring, judged against the
   * pixels just outside it (see measureRing).
   */
  const measureRings = async (elements, kinds, page, state) => {
    const found = [];
    let lowestRing = null, rings = 0, plain = null, plainAt = null;
    {
      for (const [n, el] of elements.entries()) {
        const kind = kinds[n];
        const key = kind.watch ? `${page}|${state}|${kind.describe}|${kind.label}` : `${kind.describe}|${kind.ground}`;
        if (seenRings.has(key)) continue;
        const at = await d.executeScript(PLACE_FOR_RING, el).catch(() => null);
        if (!at) continue;
        if (plainAt !== at.scroll) { await frame(); plain = await picture(); plainAt = at.scroll; }
        // An element the page replaced meanwhile (a progress line) is measured in its next state.
        if (!(await d.executeScript(`const el = arguments[0]; el.focus({ preventScroll: true }); return document.activeElement === el && el.matches(":focus-visible");`, el).catch(() => false))) continue;
        await frame();
        const focused = await picture();
        const scale = focused.width / at.viewport;
        const box = { x: at.box.x * scale, y: at.box.y * scale, w: at.box.w * scale, h: at.box.h * scale };
        const ring = measureRing(plain, focused, box, at.radius * scale);
        seenRings.add(key);
        rings++;
        const entry = { kind: !ring.seen ? "focus unseen" : ring.cover < 0.9 ? "focus clipped" : "focus", element: at.describe, text: at.label,
          ratio: Math.round(ring.ratio * 100) / 100, lowest: Math.round(ring.min * 100) / 100, cover: Math.round(ring.cover * 100) / 100,
          fg: ring.ring ?? null, bg: ring.around ?? null, need: GRAPHIC };
        if (!lowestRing || entry.ratio < lowestRing.ratio) lowestRing = entry;
        const bad = !ring.seen || ring.cover < 0.9 || ring.ratio < GRAPHIC;
        if (bad) found.push(entry);
        if (bad || kind.watch) {
          await mkdir(path.join(ARTIFACTS, `focus-${name}`), { recursive: true });
          const cut = { x: Math.floor(box.x - 16), y: Math.floor(box.y - 16), w: Math.ceil(box.w + 32), h: Math.ceil(box.h + 32) };
          const shotName = `${page}-${state}-${at.describe}-${at.label}`.replace(/[^\w.-]+/g, "_").slice(0, 120);
          await writeFile(path.join(ARTIFACTS, `focus-${name}`, `${shotName}.png`), encodePng(sideBySide([plain, focused], cut)));
          ringLog.push({ page, state, ...entry });
        }
        // Back to the focus on nothing visible: the next element is pictured against the same page.
        await d.executeScript(`document.getElementById("contrast-no-focus").focus({ preventScroll: true })`);
      }
    }
    return { found, lowestRing, rings };
  };

  /** Each element a :hover rule restyles, with the pointer over it: its text and edges again. */
  const measureHovers = async (elements, kinds) => {
    const found = [];
    let lowestHover = null, hovers = 0;
    for (const [n, el] of elements.entries()) {
      const key = `${kinds[n].describe}|${kinds[n].ground}`;
      if (seenHovers.has(key)) continue;
      seenHovers.add(key);
      const at = await d.executeScript(PLACE_FOR_RING, el).catch(() => null);
      if (!at) continue;
      try { await d.actions().move({ origin: el }).perform(); } catch { continue; }
      await frame();
      if (!(await d.executeScript(`return arguments[0].matches(":hover")`, el).catch(() => false))) continue;
      const result = await d.executeScript(MEASURE, BODY, LARGE, GRAPHIC, "hover", el).catch(() => null);
      if (!result) continue;
      hovers++;
      if (result.minText && (!lowestHover || result.minText.ratio < lowestHover.ratio)) lowestHover = { ...result.minText, hovered: at.describe };
      found.push(...result.failures.map((x) => ({ ...x, kind: `${x.kind} (hover)` })));
    }
    await d.actions().move({ x: 0, y: 0 }).perform().catch(() => {});
    return { found, lowestHover, hovers };
  };

  /** Measures the page as it is now; records the lowest figures and what falls short. */
  const measure = async (page, state, shot) => {
    const started = Date.now();
    await d.executeAsyncScript(`const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 150)));`);
    const result = await d.executeScript(MEASURE, BODY, LARGE, GRAPHIC, "page", null);
    await saveScreenshot(d, `contrast-${shot ?? `${page}-${state}`}`);
    await d.executeScript(PREPARE_RINGS);
    let rings, hovers;
    try {
      rings = await measureRings(result.focusable, result.focusKinds, page, state);
      hovers = await measureHovers(result.hoverable, result.hoverKinds);
    } finally {
      await d.executeScript(`document.getElementById("contrast-still")?.remove()`);
    }
    result.failures.push(...rings.found, ...hovers.found);
    summary.push({ page, state, lowestText: result.minText, lowestHover: hovers.lowestHover, lowestRing: rings.lowestRing, lowestBadge: result.minBadge,
      rings: rings.rings, hovers: hovers.hovers, failures: result.failures.length, ms: Date.now() - started });
    console.error(`${page} (${state}): ${rings.rings} rings, ${hovers.hovers} hovers, ${Date.now() - started} ms`);
    for (const x of result.failures) failed.push({ page, state, ...x });
    if (result.failures.length > 0) {
      await mkdir(ARTIFACTS, { recursive: true });
      await appendFile(path.join(ARTIFACTS, `contrast-failures-live-${name}.txt`), report(result.failures.map((x) => ({ page, state, ...x }))) + "\n");
    }
    return result;
  };
  const report = (list) => list.map((x) => `${x.page} (${x.state}): ${x.kind} ${x.element} "${x.text}" ${x.ratio}:1 (${x.fg} on ${x.bg}, needs ${x.need}${x.cover !== undefined ? `; drawn along ${Math.round(x.cover * 100)} % of its least side` : ""})`).join("\n");
  const assertClean = (result, page, state) => {
    assert.ok(result.minText, `no text measured on ${page} (${state})`);
    const mine = result.failures.map((x) => ({ page, state, ...x }));
    assert.equal(mine.length, 0, `below the figures:\n${report(mine)}`);
  };
  const has = (css) => d.executeScript(`return !!document.querySelector(arguments[0])`, css);
  const state = () => d.executeScript(`return document.querySelector(".tool-widget")?.dataset.state ?? null`);
  // The keyboard's focus is what the page shows rings for: one real Tab first.
  const keyboardMode = () => d.actions().sendKeys(Key.TAB).perform();

  before(async () => {
    const dir = await mkdtemp(path.join(os.tmpdir(), "vorn-contrast-"));
    f.png = fixture("picture.png", (o) => run("/usr/bin/convert", "-seed", "3", "-size", "640x480", "plasma:", "-strip", `PNG24:${o}`));
    f.jpg = fixture("picture.jpg", (o) => run("/usr/bin/convert", f.png, "-quality", "90", o));
    f.webp = fixture("picture.webp", (o) => run("cwebp", "-quiet", "-q", "80", f.png, "-o", o));
    f.heic = fixture("picture.heic", (o) => run("heif-enc", "-q", "60", f.png, "-o", o));
    f.qr = fixture("code.png", (o) => run("qrencode", "-o", o, "-s", "6", "-m", "4", "https://example.org/contrast"));
    f.portrait = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
    const here = path.dirname(new URL(import.meta.url).pathname);
    f.page = path.join(dir, "page.jpg");
    execFileSync("/usr/bin/python3", [path.join(here, "scan_photo.py"), f.page, "1200", "1600", "850", "1100", "230", "210", "930", "260", "990", "1390", "170", "1330", "1", "PAGE"]);
    f.pdf = path.join(dir, "report.pdf");
    await writeFile(f.pdf, await makePdf({ pages: 3, label: "Report" }));
    f.pdf2 = path.join(dir, "annex.pdf");
    await writeFile(f.pdf2, await makePdf({ pages: 2, label: "Annex" }));
    for (const [name, bytes] of [["letter.docx", "PK letter"], ["deck.pptx", "PK deck"], ["sheet.xlsx", "PK sheet"], ["notes.txt", "hello contrast\n"]]) {
      f[name] = path.join(dir, name);
      await writeFile(f[name], bytes);
    }
    await rm(path.join(ARTIFACTS, `focus-${name}`), { recursive: true, force: true });
    await rm(path.join(ARTIFACTS, `contrast-failures-live-${name}.txt`), { force: true });
    // The sign-in screens talk to the account service; a window that starts signed in needs none.
    if (!signedIn) services = await startServices();
    vorn = await startVorn({ args: services?.args ?? [], signedIn });
    d = vorn.driver;
  });
  after(async () => {
    await mkdir(ARTIFACTS, { recursive: true });
    await writeFile(path.join(ARTIFACTS, `contrast-summary-${name}.json`), JSON.stringify(summary, null, 1));
    await writeFile(path.join(ARTIFACTS, `contrast-rings-${name}.json`), JSON.stringify(ringLog, null, 1));
    if (failed.length > 0) await writeFile(path.join(ARTIFACTS, `contrast-failures-${name}.txt`), report(failed) + "\n");
    await vorn?.quit();
    services?.stop();
  });

  // The file each page is shown with; merge gets two.
  const fileFor = (slug) => ({
    "extract-text-ocr": [f.jpg], "id-photo-maker": [f.portrait], "scan-document": [f.page], "scan-id-card": [f.page], "scan-passport": [f.page],
    "scan-qr-code": [f.qr], "doc-to-pdf": [f["letter.docx"]], "heic-to-jpg": [f.heic], "heic-to-png": [f.heic], "heic-to-webp": [f.heic],
    "image-to-pdf": [f.jpg], "ppt-to-pdf": [f["deck.pptx"]], "xls-to-pdf": [f["sheet.xlsx"]], "webp-to-jpg": [f.webp], "webp-to-png": [f.webp],
    "merge-pdf": [f.pdf, f.pdf2], "crop-image": [f.jpg], "compress-image": [f.jpg], "resize-image": [f.png], "split-image": [f.jpg],
    "ascii-converter": [f.png], "base64-encoder-decoder": [f["notes.txt"]], "document-viewer": [f["letter.docx"]],
  })[slug] ?? [f.pdf];

  const toolPages = (categories) => {
  for (const category of categories) {
    for (const slug of CATEGORIES[category]) {
      test(`${slug}: idle and with a file`, async () => {
        await d.executeScript(`location.hash = "#/"`);
        await waitFor(() => has(".home-page"), "Home");
        await d.executeScript(`location.hash = arguments[0]`, `#/${category}/${slug}/`);
        await waitFor(async () => (await d.executeScript(`return document.querySelector(".tool-page[data-tool]")?.dataset.tool`)) === slug && (await state()) === "idle", `${slug} idle`);
        await keyboardMode();
        const idle = await measure(slug, "idle");
        await d.findElement(By.css(".tool-drop input[type=file]")).sendKeys(fileFor(slug).join("\n"));
        // The reader opens its file at once (its results are the open document).
        await waitFor(async () => ["ready", "done"].includes(await state()), `${slug} with its file`, 60000);
        if (slug === "pdf-reader") await waitFor(() => has(".vorn-pdf-scroll .vorn-pdf-canvas"), "the drawn page", 60000);
        // Let the editor read the file (page pictures, face analysis, the code) before measuring.
        await waitFor(async () => !(await d.executeScript(`
          const busy = /…$/;
          return [...document.querySelectorAll(".run-blocked, .status-line, .sign-page-wait, .merge-status, .vorn-pdf-message")].some((e) => busy.test(e.textContent.trim()));`)), `${slug} settled`, 60000).catch(() => {});
        await sleep(500);
        await keyboardMode();
        const ready = await measure(slug, "file");
        assertClean(idle, slug, "idle");
        assertClean(ready, slug, "file");
      });
    }
  }
  };

  return { driver: () => d, f, measure, assertClean, has, state, keyboardMode, toolPages };
}
