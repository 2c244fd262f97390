// Focus rings where the keyboard scrolls a control in from the edge of a scrolling box, in the real
// executable at a small window: after each real Tab the ring's reach (outline offset and width)
// must lie inside every box that clips the control, and where it comes close to such an edge the
// ring is measured from pixels (focused against unfocused) along all four sides.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { ARTIFACTS, By, Key, pressRun, saveScreenshot, sleep, startVorn, waitFor, waitWidgetState } from "./harness.mjs";
import { fixture, run } from "./image-fixtures.mjs";
import { makePdf } from "./pdf-fixtures.mjs";
import { decodePng, encodePng, measureRing, sideBySide } from "./pixels.mjs";

// Runs in the page: the focused control, the box its ring is drawn around (itself, or a wrapper
// close by whose outline shows its focus), how far the ring reaches out, and how far that reach
// passes the edges of the boxes that clip it (scrolling or hidden overflow, and the window).
const RING_AT = String.raw`
const el = document.activeElement;
if (!el || el === document.body || el === document.documentElement) return { none: true };
const reach = (e) => {
  const s = getComputedStyle(e);
  return s.outlineStyle !== "none" && parseFloat(s.outlineWidth) > 0 ? Math.max(0, parseFloat(s.outlineOffset) + parseFloat(s.outlineWidth)) : null;
};
let host = el, out = reach(el);
for (let e = el.parentElement, up = 0; out === null && e && up < 3; e = e.parentElement, up++) {
  if ((out = reach(e)) !== null) host = e;
}
const name = (e) => e.tagName.toLowerCase() + (typeof e.className === "string" && e.className.trim() ? "." + e.className.trim().split(/\s+/).slice(0, 2).join(".") : "");
const label = (el.getAttribute("aria-label") || el.textContent || el.value || "").trim().replace(/\s+/g, " ").slice(0, 40);
const r = host.getBoundingClientRect();
if (out === null || r.width < 4 || r.height < 4) return { skip: true };
const clip = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
for (let e = host.parentElement, fixed = getComputedStyle(host).position === "fixed"; e && !fixed; e = e.parentElement) {
  const s = getComputedStyle(e);
  fixed = s.position === "fixed";
  const b = e.getBoundingClientRect(), left = b.left + e.clientLeft, top = b.top + e.clientTop;
  if (s.overflowX !== "visible") { clip.left = Math.max(clip.left, left); clip.right = Math.min(clip.right, left + e.clientWidth); }
  if (s.overflowY !== "visible") { clip.top = Math.max(clip.top, top); clip.bottom = Math.min(clip.bottom, top + e.clientHeight); }
}
const past = { left: clip.left - r.left + out, top: clip.top - r.top + out, right: r.right + out - clip.right, bottom: r.bottom + out - clip.bottom };
return { element: name(el) + (host === el ? "" : " in " + name(host)), label, out, past: Math.max(...Object.values(past)), sidebar: !!el.closest(".sidebar"),
  box: { x: r.left, y: r.top, w: r.width, h: r.height }, innerWidth };
`;

describe("focus rings at the edges of scrolling boxes", () => {
  let vorn;
  let d;
  const f = {};

  before(async () => {
    const dir = await mkdtemp(path.join(os.tmpdir(), "vorn-focus-scroll-"));
    f.png = fixture("rings.png", (o) => run("/usr/bin/convert", "-seed", "3", "-size", "640x480", "plasma:", "-strip", `PNG24:${o}`));
    f.pdf = path.join(dir, "Report.pdf");
    await writeFile(f.pdf, await makePdf({ pages: 3, label: "Report" }));
    vorn = await startVorn();
    d = vorn.driver;
    await d.executeScript(`localStorage.setItem("vorn_desktop_prefs_v1", JSON.stringify({ analytics: "off" }))`);
    await d.manage().window().setRect({ x: 0, y: 0, width: 1024, height: 700 });
    await waitFor(async () => (await d.executeScript("return innerHeight")) === 700, "a 1024 x 700 window");
  });
  after(async () => { await vorn?.quit(); });

  const picture = async () => decodePng(Buffer.from(await d.takeScreenshot(), "base64"));
  const frame = () => d.executeAsyncScript(`const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 30)));`);

  /**
   * Tabs from the top of the page to the end of its stops; the rings cut, and those near an edge
   * measured. The sidebar's stops are judged on the first page walked only: they are the same on all.
   */
  const walk = async (page, { sidebar = false } = {}) => {
    await d.executeScript(`document.activeElement?.blur?.(); for (const e of document.querySelectorAll("*")) if (e.scrollTop) e.scrollTop = 0;
      if (!document.getElementById("no-focus")) { const spot = document.body.appendChild(document.createElement("span"));
        spot.id = "no-focus"; spot.tabIndex = -1; spot.style.cssText = "position: fixed; left: -40px; top: -40px; width: 1px; height: 1px;"; }`);
    const problems = [];
    let stops = 0;
    let measured = 0;
    let lowest = null;
    let first = null;
    for (let i = 0; i < 300; i++) {
      await d.actions().sendKeys(Key.TAB).perform();
      await frame();
      const at = await d.executeScript(RING_AT);
      if (at.none && i > 2) break;
      if (at.none || at.skip) continue;
      const key = `${at.element}|${at.label}|${at.box.x},${at.box.y}`;
      if (key === first) break;
      first ??= key;
      if (at.sidebar && !sidebar) continue;
      stops++;
      if (at.past > 0.5) problems.push(`${page}: ${at.element} "${at.label}" ring ${at.past.toFixed(1)} px past its clipping box`);
      // Close to an edge (where a Tab scrolls a control in, 4 px of room are left): the ring in
      // pixels, along each side the picture holds.
      if (at.past > -6) {
        const control = await d.switchTo().activeElement();
        const focused = await picture();
        await d.executeScript(`document.getElementById("no-focus").focus({ preventScroll: true })`);
        await frame();
        const plain = await picture();
        const k = focused.width / at.innerWidth;
        const box = { x: at.box.x * k, y: at.box.y * k, w: at.box.w * k, h: at.box.h * k };
        const ring = measureRing(plain, focused, box);
        measured++;
        if (!lowest || ring.cover < lowest.cover || (ring.cover === lowest.cover && ring.ratio < lowest.ratio)) {
          lowest = { cover: ring.cover, ratio: Math.round(ring.ratio * 100) / 100, at: `${page}: ${at.label}` };
        }
        if (!ring.seen || ring.cover < 0.9) {
          problems.push(`${page}: ${at.element} "${at.label}" ring drawn along ${Math.round(ring.cover * 100)} % of its least side`);
          const cut = { x: Math.floor(box.x - 16), y: Math.floor(box.y - 16), w: Math.ceil(box.w + 32), h: Math.ceil(box.h + 32) };
          await mkdir(ARTIFACTS, { recursive: true });
          await writeFile(path.join(ARTIFACTS, `focus-scroll-${page.replace(/\W+/g, "-")}-${stops}.png`), encodePng(sideBySide([plain, focused], cut)));
        }
        // Back to where the walk was: the next Tab goes on from this control.
        await d.executeScript(`arguments[0].focus({ preventScroll: true })`, control);
      }
    }
    return { stops, measured, lowest, problems };
  };

  test("Home's sidebar, a tool's results, the crop editor and the reader's page at 1024 x 700: every ring whole", async () => {
    const found = [];
    let stops = 0;
    let measured = 0;
    const lowest = [];
    const note = (result) => {
      stops += result.stops;
      measured += result.measured;
      if (result.lowest) lowest.push(result.lowest);
      found.push(...result.problems);
    };

    await d.executeScript(`location.hash = "#/"`);
    await waitFor(() => d.executeScript(`return !!document.querySelector(".home-page")`), "Home");
    note(await walk("Home", { sidebar: true }));

    await d.executeScript(`location.hash = "#/image-tools/resize-image/"`);
    await waitWidgetState(d, "idle");
    await d.findElement(By.css(".tool-drop input[type=file]")).sendKeys(f.png);
    await waitWidgetState(d, "ready");
    assert.equal(await pressRun(d, "resize-image"), "done");
    note(await walk("Resize results"));

    await d.executeScript(`location.hash = "#/image-tools/crop-image/"`);
    await waitWidgetState(d, "idle");
    await d.findElement(By.css(".tool-drop input[type=file]")).sendKeys(f.png);
    await waitFor(() => d.executeScript(`return !!document.querySelector(".crop-frame")`), "the crop frame");
    note(await walk("Crop"));

    await d.executeScript(`location.hash = "#/pdf-tools/pdf-reader/"`);
    await waitWidgetState(d, "idle");
    await d.findElement(By.css(".tool-drop input[type=file]")).sendKeys(f.pdf);
    await waitFor(() => d.executeScript(`return !!document.querySelector(".vorn-pdf-scroll .vorn-pdf-canvas")`), "the drawn page", 60000);
    await sleep(300);
    note(await walk("PDF Reader"));

    await saveScreenshot(d, "focus-scroll-last");
    console.error(`${stops} stops, ${measured} of them near an edge and measured from pixels; the least whole per page: ${JSON.stringify(lowest)}`);
    assert.ok(stops > 60 && measured > 5, `${stops} stops, ${measured} near an edge`);
    assert.deepEqual(found, []);
  });
});
