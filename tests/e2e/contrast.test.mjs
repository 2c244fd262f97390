// Legibility in the real executable: the sign-in screens, Home, Settings, About and all 34 tool
// pages, idle and with a file in the editor, measured from computed styles. Every visible text
// against the background it is drawn on, the borders of fields and outlined buttons, the focus
// ring of every focusable element, and the action signs of Home's file badges.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { execFileSync } from "node:child_process";
import { after, before, describe, test } from "node:test";

import { ARTIFACTS, By, Key, saveScreenshot, sleep, startVorn, waitFor } from "./harness.mjs";
import { fixture, run } from "./image-fixtures.mjs";
import { makePdf } from "./pdf-fixtures.mjs";
import { startServices } from "./services.mjs";

const BODY = 4.5;
const LARGE = 3;
const GRAPHIC = 3;

// Runs in the page. Colours are composited through every ancestor's background layers (each
// gradient stop counted as a possible backdrop, so the worst one decides) and opacity groups;
// text over a picture is left out, as are decoration-only badges and inactive controls.
const MEASURE = String.raw`
const [BODY, LARGE, GRAPHIC] = arguments;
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
    for (const e of chain(el)) {
      const s = getComputedStyle(e);
      const o = Number(s.opacity);
      if (o < 1) worlds = worlds.map((w) => ({ bd: w.bd, stack: [...w.stack, { o, B: w.bd }] }));
      const layers = layersOf(s);
      if (layers === null) return null;
      const r = e.getBoundingClientRect();
      for (const layer of layers) {
        const stops = layer.at ? [layer.at(px - r.left, py - r.top, r.width, r.height)] : layer.colours;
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

// Text.
for (const el of document.querySelectorAll("body *")) {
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
for (const el of document.querySelectorAll(TEXT_INPUT + ", button, [role=button]")) {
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

// Focus rings: each focusable element focused in turn (after a Tab, so that the page shows the
// keyboard's focus). The ring is an outline on the element or a wrapper close by, or
// else the change of border or shadow that focus brings; it is judged against what is around it.
const focusable = [...document.querySelectorAll("a[href], button, input, select, textarea, [tabindex]")]
  .filter((el) => el.tabIndex >= 0 && !el.matches(":disabled") && !el.closest("[inert], [aria-hidden='true']") && el.getClientRects().length > 0);
let rings = 0;
let minRing = null;
const before = document.activeElement;
const looks = (el) => { const list = []; for (let e = el, up = 0; e && up < 3; e = e.parentElement, up++) { const s = getComputedStyle(e); list.push({ e, border: s.borderTopColor, shadow: s.boxShadow }); } return list; };
// How each looks unfocused, before the focus starts moving (focus moves from one to the next, so
// that the page keeps showing the keyboard's focus).
// Focus looks are read at once: no transition may stand between the focus and its look.
const still = document.head.appendChild(document.createElement("style"));
still.textContent = "*, *::before, *::after { transition: none !important; }";
const start = document.activeElement;
start?.blur?.();
const plainLooks = new Map(focusable.map((el) => [el, looks(el)]));
start?.focus?.({ preventScroll: true });
for (const el of focusable) {
  const plain = plainLooks.get(el);
  el.focus({ preventScroll: true });
  // Where the web view itself would show no keyboard focus, no style of ours is at stake.
  if (document.activeElement !== el || !el.matches(":focus-visible")) continue;
  let ringEl = null, colour = null, grow = 0;
  for (const { e, border, shadow } of plain) {
    const s = getComputedStyle(e);
    if (s.outlineStyle !== "none" && parseFloat(s.outlineWidth) > 0) { colour = parseColour(s.outlineColor); grow = parseFloat(s.outlineOffset) + parseFloat(s.outlineWidth); }
    else if (s.borderTopColor !== border) colour = parseColour(s.borderTopColor);
    else if (s.boxShadow !== shadow) colour = parseColour((s.boxShadow.match(colourRe) ?? [])[0]);
    if (colour) { ringEl = e; break; }
  }
  if (!ringEl && (opacityOf(el) === 0 || !visible(el))) continue;
  rings++;
  const around = ringEl?.parentElement;
  const m = ringEl && around ? lowest(around, colour, ringEl.getBoundingClientRect(), Math.max(0, grow)) : null;
  const entry = { kind: "focus", element: describeEl(el), text: labelOf(el), ratio: m ? round(m.ratio) : 0, fg: m?.fg ?? null, bg: m?.bg ?? null, need: GRAPHIC };
  if (!minRing || entry.ratio < minRing.ratio) minRing = entry;
  if (entry.ratio < GRAPHIC) failures.push(entry);
}
if (before instanceof HTMLElement) before.focus({ preventScroll: true }); else document.activeElement?.blur?.();
still.remove();
return { failures, minText, minRing, rings };
`;

const CATEGORIES = {
  "smart-scan": ["extract-text-ocr", "id-photo-maker", "scan-document", "scan-id-card", "scan-passport", "scan-qr-code"],
  conversion: ["doc-to-pdf", "heic-to-jpg", "heic-to-png", "heic-to-webp", "image-to-pdf", "pdf-to-doc", "pdf-to-jpg", "pdf-to-png",
    "pdf-to-ppt", "pdf-to-txt-ocr", "pdf-to-xls", "ppt-to-pdf", "webp-to-jpg", "webp-to-png", "xls-to-pdf"],
  "pdf-tools": ["merge-pdf", "sign-pdf", "split-pdf", "remove-pdf-pages", "pdf-reader"],
  "image-tools": ["crop-image", "compress-image", "resize-image", "split-image"],
  utilities: ["ascii-converter", "base64-encoder-decoder", "document-viewer", "print-pdf"],
};

describe("contrast of every screen", () => {
  let services, vorn, d;
  const f = {};
  const summary = [];
  const failed = [];

  /** Measures the page as it is now; records the lowest figures and what falls short. */
  const measure = async (page, state, shot) => {
    await d.executeAsyncScript(`const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 150)));`);
    const result = await d.executeScript(MEASURE, BODY, LARGE, GRAPHIC);
    summary.push({ page, state, lowestText: result.minText, lowestRing: result.minRing, failures: result.failures.length });
    for (const x of result.failures) failed.push({ page, state, ...x });
    await saveScreenshot(d, `contrast-${shot ?? `${page}-${state}`}`);
    return result;
  };
  const report = (list) => list.map((x) => `${x.page} (${x.state}): ${x.kind} ${x.element} "${x.text}" ${x.ratio}:1 (${x.fg} on ${x.bg}, needs ${x.need})`).join("\n");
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
    services = await startServices();
    vorn = await startVorn({ args: services.args, signedIn: false });
    d = vorn.driver;
  });
  after(async () => {
    await mkdir(ARTIFACTS, { recursive: true });
    await writeFile(path.join(ARTIFACTS, "contrast-summary.json"), JSON.stringify(summary, null, 1));
    if (failed.length > 0) await writeFile(path.join(ARTIFACTS, "contrast-failures.txt"), report(failed) + "\n");
    await vorn?.quit();
    services?.stop();
  });

  test("the sign-in screens", async () => {
    await waitFor(() => has("#sign-in-email"), "the e-mail step");
    await keyboardMode();
    const email = await measure("sign-in", "email");
    await d.findElement(By.css("#sign-in-email")).sendKeys("ann@example.com");
    await d.findElement(By.css(".sign-in-submit")).click();
    await waitFor(() => has(".code-boxes"), "the code step");
    const code = await measure("sign-in", "code");
    await d.findElement(By.css(".code-input")).sendKeys("111111");
    await waitFor(() => has(".sign-in-alert"), "the code alert");
    const wrong = await measure("sign-in", "wrong code");
    await d.findElement(By.css(".code-input")).sendKeys("123456");
    await waitFor(() => has(".app-shell"), "the application shell");
    for (const [r, s] of [[email, "email"], [code, "code"], [wrong, "wrong code"]]) assertClean(r, "sign-in", s);
  });

  test("Home: idle, with a picked file, with Recent runs", async () => {
    await waitFor(() => has(".home-drop"), "Home");
    await keyboardMode();
    const idle = await measure("home", "idle");
    // Recent runs of the tools whose badges carry the pen and the eye.
    const now = Date.now();
    await d.executeScript(`localStorage.setItem("vorn_desktop_recent_v1", JSON.stringify(arguments[0])); location.reload();`,
      ["sign-pdf", "pdf-reader", "merge-pdf", "document-viewer"].map((tool, i) => ({ id: `run-${i}`, tool, count: 1, at: now - i * 60000, local: true,
        name: `${tool}.pdf`, path: `/tmp/${tool}.pdf`, savedCount: 1, saved: i % 2 === 0 })));
    await waitFor(() => has(".recent-row"), "the Recent rows");
    await keyboardMode();
    const recent = await measure("home", "recent runs");
    await d.executeScript(`
      const input = document.querySelector('[data-testid="home-file-input"]');
      const list = new DataTransfer();
      list.items.add(new File([new Uint8Array([37, 80, 68, 70])], "Quarterly report.pdf", { type: "application/pdf" }));
      input.files = list.files;
      input.dispatchEvent(new Event("change", { bubbles: true }));`);
    await waitFor(() => has(".home-suggest"), "the suggestions");
    const picked = await measure("home", "picked file");
    for (const [r, s] of [[idle, "idle"], [recent, "recent runs"], [picked, "picked file"]]) assertClean(r, "home", s);
  });

  test("Settings and About", async () => {
    await d.executeScript(`location.hash = "#/settings"`);
    await waitFor(() => has(".settings-page"), "Settings");
    await keyboardMode();
    const settings = await measure("settings", "idle");
    await d.executeScript(`location.hash = "#/about"`);
    await waitFor(() => has(".about-page"), "About");
    await keyboardMode();
    const about = await measure("about", "idle");
    assertClean(settings, "settings", "idle");
    assertClean(about, "about", "idle");
  });

  // The file each page is shown with; merge gets two.
  const fileFor = (slug) => ({
    "extract-text-ocr": [f.jpg], "id-photo-maker": [f.portrait], "scan-document": [f.page], "scan-id-card": [f.page], "scan-passport": [f.page],
    "scan-qr-code": [f.qr], "doc-to-pdf": [f["letter.docx"]], "heic-to-jpg": [f.heic], "heic-to-png": [f.heic], "heic-to-webp": [f.heic],
    "image-to-pdf": [f.jpg], "ppt-to-pdf": [f["deck.pptx"]], "xls-to-pdf": [f["sheet.xlsx"]], "webp-to-jpg": [f.webp], "webp-to-png": [f.webp],
    "merge-pdf": [f.pdf, f.pdf2], "crop-image": [f.jpg], "compress-image": [f.jpg], "resize-image": [f.png], "split-image": [f.jpg],
    "ascii-converter": [f.png], "base64-encoder-decoder": [f["notes.txt"]], "document-viewer": [f["letter.docx"]],
  })[slug] ?? [f.pdf];

  for (const [category, slugs] of Object.entries(CATEGORIES)) {
    for (const slug of slugs) {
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
});
