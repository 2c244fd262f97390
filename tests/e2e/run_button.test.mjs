// The run button stands still once it is enabled: on every frame from a file's arrival until the
// editor has settled (previews drawn, notes shown), the button's box is recorded in the real
// executable, and an enabled button that moves by more than 2 px fails, with real-sized photos,
// in the window's first size and in its smallest.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";

import { By, saveScreenshot, sleep, startVorn, waitFor, waitWidgetState, xdotool } from "./harness.mjs";
import { fixture, fixtureDir, run } from "./image-fixtures.mjs";
import { makePdf } from "./pdf-fixtures.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const PORTRAIT = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

// Every frame: the run button's box (left, top, width, height) in the page's layout (the window's
// box plus how far its scrolling ancestors are scrolled: the focus may scroll the page to bring the
// button into view, which moves nothing in the page), whether it is enabled and whether any of it
// is inside the window, and the time of the page's last change.
const RECORD = `window.__runFrames = []; window.__recording = true; window.__lastChange = performance.now();
  window.__changes?.disconnect();
  window.__changes = new MutationObserver(() => { window.__lastChange = performance.now(); });
  window.__changes.observe(document.querySelector(".tool-page") ?? document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  const tick = () => {
    const b = document.querySelector(".run-button");
    const r = b?.getBoundingClientRect();
    let x = 0, y = 0;
    for (let e = b?.parentElement; e; e = e.parentElement) { x += e.scrollLeft; y += e.scrollTop; }
    window.__runFrames.push({ t: Math.round(performance.now()), state: document.querySelector(".tool-widget")?.dataset.state ?? null,
      box: r ? [r.left + x, r.top + y, r.width, r.height].map((v) => Math.round(v * 10) / 10) : null,
      enabled: !!b && !b.disabled, inView: !!r && r.bottom > 0 && r.top < innerHeight && r.right > 0 && r.left < innerWidth });
    if (window.__recording) requestAnimationFrame(tick); };
  requestAnimationFrame(tick);`;

// The editor has settled: what it waits for is drawn, every picture in the widget is decoded,
// and nothing in the page changed for a while.
const SETTLED = `const [marker, quietMs] = arguments;
  const pictures = [...document.querySelectorAll(".tool-widget img")];
  return document.querySelector(".tool-widget")?.dataset.state === "ready" && !!document.querySelector(marker) &&
    pictures.every((p) => p.complete) && performance.now() - window.__lastChange > quietMs;`;

/**
 * Each stretch of frames in which the button stays enabled, from the first on which it can be seen
 * (one wholly outside the window is brought into view by the focus before anyone can press it):
 * where it was then and the frames on which its box lies more than 2 px from there, in view or not.
 */
function enabledMoves(frames) {
  const moves = [];
  let from = null;
  for (const frame of frames) {
    if (!frame.enabled || !frame.box) {
      from = null;
    } else if (!from) {
      if (frame.inView) from = frame;
    } else {
      const shift = Math.max(...frame.box.map((v, i) => Math.abs(v - from.box[i])));
      if (shift > 2) moves.push({ from: from.box, fromT: from.t, to: frame.box, t: frame.t });
    }
  }
  return moves;
}

describe("the run button stands still once it is enabled", () => {
  let vorn;
  let d;
  const f = {};

  before(async () => {
    const convert = (name, ...args) => fixture(name, (o) => run("/usr/bin/convert", ...args, o));
    // A 12 MP photo, as a phone takes it.
    f.photo = convert("photo.jpg", "-seed", "7", "-size", "4000x3000", "plasma:", "-strip", "-quality", "92");
    // A 12 MP photo of a page lying on a table, for the scan tools; the ID card's sides are copies.
    f.page = path.join(fixtureDir, "page.jpg");
    execFileSync("/usr/bin/python3", [path.join(here, "scan_photo.py"), f.page, "4000", "3000", "2900", "2100",
      "560", "500", "3450", "450", "3380", "2580", "500", "2450", "1", "PAGE"].map(String));
    f.front = path.join(fixtureDir, "front.jpg");
    f.back = path.join(fixtureDir, "back.jpg");
    copyFileSync(f.page, f.front);
    copyFileSync(f.page, f.back);
    // A small portrait cut close above the head: the ID photo gets notes under its preview.
    f.portrait = convert("portrait.jpg", PORTRAIT, "-quality", "92");
    // The same portrait enlarged, with room above the head: no note.
    f.roomy = convert("roomy.jpg", PORTRAIT, "-gravity", "north", "-background", "#8a8d99", "-splice", "0x160",
      "-resize", "1800x", "-quality", "92");
    // A Wi-Fi code in the middle of the 12 MP photo: its card comes in above the run button.
    const code = fixture("wifi-code.png", (o) => run("qrencode", "-o", o, "-s", "24", "-m", "4", "WIFI:T:WPA;S:Home;P:abc;;"));
    f.qrPhoto = fixture("qr-photo.jpg", (o) => run("/usr/bin/convert", f.photo, code, "-gravity", "center", "-composite", "-quality", "92", o));
    // The conversions' inputs, at a photo's size.
    const half = convert("half.png", f.photo, "-resize", "50%");
    f.heic = fixture("photo.heic", (o) => run("heif-enc", "-q", "70", "-p", "preset=ultrafast", half, "-o", o));
    f.webp = fixture("photo.webp", (o) => run("cwebp", "-quiet", "-q", "80", half, "-o", o));
    f.pdfA = path.join(fixtureDir, "first.pdf");
    f.pdfB = path.join(fixtureDir, "second.pdf");
    writeFileSync(f.pdfA, await makePdf({ pages: 6, label: "First" }));
    writeFileSync(f.pdfB, await makePdf({ pages: 3, label: "Second" }));
    vorn = await startVorn();
    d = vorn.driver;
    await d.executeScript(`localStorage.setItem("vorn_desktop_prefs_v1", JSON.stringify({ analytics: "off" }))`);
  });
  after(async () => { await vorn?.quit(); });

  // tool, its address, the files and what its editor shows once it has settled.
  const TOOLS = [
    ["compress-image", "image-tools", ["photo"], ".image-tools-line-size strong"],
    ["resize-image", "image-tools", ["photo"], ".image-tools-line strong, .settings-panel li"],
    ["split-image", "image-tools", ["photo"], ".split-preview img"],
    ["crop-image", "image-tools", ["photo"], ".crop-frame"],
    ["merge-pdf", "pdf-tools", ["pdfA", "pdfB"], ".pdf-editor-count"],
    ["split-pdf", "pdf-tools", ["pdfA"], ".pdf-editor-count"],
    ["image-to-pdf", "conversion", ["photo"], ".image-to-pdf-protect"],
    ["scan-document", "smart-scan", ["page"], ".scan-corner-handle"],
    ["scan-id-card", "smart-scan", ["front", "back"], ".scan-corner-handle"],
    ["scan-passport", "smart-scan", ["page"], ".scan-corner-handle"],
    ["id-photo-maker", "smart-scan", ["portrait"], ".idphoto-preview img"],
    ["id-photo-maker", "smart-scan", ["roomy"], ".idphoto-preview img"],
    ["ascii-converter", "utilities", ["photo"], ".ascii-preview-size"],
    ["scan-qr-code", "smart-scan", ["qrPhoto"], ".qr-card"],
    ["pdf-to-jpg", "conversion", ["pdfA"], ".run-button"],
    ["print-pdf", "utilities", ["pdfA"], ".run-button"],
    ["heic-to-jpg", "conversion", ["heic"], ".run-button"],
    ["webp-to-png", "conversion", ["webp"], ".run-button"],
    ["base64-encoder-decoder", "utilities", ["photo"], ".run-button"],
  ];

  const resize = async (width, height) => {
    const id = (await xdotool("search", "--onlyvisible", "--name", "^Vorn$")).trim().split("\n")[0];
    await xdotool("windowsize", "--sync", id, width, height);
    await waitFor(async () => (await d.executeScript(`return [innerWidth, innerHeight]`)).join("x") === `${width}x${height}`,
      `a ${width} x ${height} window`, 10000);
  };

  /** Picks the files on a fresh tool page and records every frame until its editor has settled. */
  const record = async (slug, category, files, marker, shot) => {
    await d.executeScript(`location.hash = "#/"`);
    await waitFor(() => d.executeScript(`return !document.querySelector(".tool-widget")`), "Home");
    await d.executeScript(`location.hash = arguments[0]`, `#/${category}/${slug}/`);
    await waitWidgetState(d, "idle");
    await d.executeScript(RECORD);
    await d.findElement(By.css(".tool-drop input[type=file]")).sendKeys(files.map((name) => f[name]).join("\n"));
    await waitWidgetState(d, "ready");
    await waitFor(() => d.executeScript(SETTLED, marker, 700), `${slug}'s editor to settle`, 60000).catch(async (e) => {
      await saveScreenshot(d, `run-button-unsettled-${shot}`);
      throw e;
    });
    await saveScreenshot(d, `run-button-${shot}`);
    return d.executeScript(`window.__recording = false; window.__changes.disconnect(); return window.__runFrames`);
  };

  // The smallest window only for the editors that draw a picture or notes once the file is read:
  // the others show nothing late whose size the window could change.
  const PICTURED = new Set(["split-image", "crop-image", "scan-document", "scan-id-card", "scan-passport", "id-photo-maker", "ascii-converter", "scan-qr-code"]);
  for (const [width, height, tools] of [[1280, 860, TOOLS], [900, 600, TOOLS.filter(([slug]) => PICTURED.has(slug))]]) {
    test(`${width} x ${height}: no enabled run button moves while the editor fills in`, async (t) => {
      await resize(width, height);
      const moved = [];
      for (const [slug, category, files, marker] of tools) {
        const shot = `${slug}-${files[0]}-${width}x${height}`;
        const frames = await record(slug, category, files, marker, shot);
        const arrived = frames.find((frame) => frame.state === "ready")?.t ?? frames[0].t;
        const enabled = frames.filter((frame) => frame.enabled && frame.box);
        // Each place the button stood, with when it got there after the file's arrival.
        const places = [];
        for (const frame of frames) {
          if (!frame.box) continue;
          const last = places.at(-1);
          if (!last || last.top !== frame.box[1] || last.enabled !== frame.enabled || last.inView !== frame.inView) {
            places.push({ top: frame.box[1], enabled: frame.enabled, inView: frame.inView, ms: frame.t - arrived });
          }
        }
        t.diagnostic(`${slug} (${files.join(", ")}): ${frames.length} frames, ${enabled.length} enabled; top ` +
          places.map((p) => `${p.top}${p.enabled ? "" : " (disabled)"}${p.inView ? "" : " (out of view)"} at ${p.ms} ms`).join(" -> "));
        assert.ok(enabled.some((frame) => frame.inView), `${slug}: the run button was enabled and in view on some frame`);
        const moves = enabledMoves(frames);
        if (moves.length > 0) {
          const first = moves[0];
          moved.push(`${slug} (${files.join(", ")}): enabled at [${first.from}] (${first.fromT - arrived} ms), ` +
            `at [${first.to}] ${first.t - arrived} ms after the file's arrival`);
        }
        await sleep(50);
      }
      assert.deepEqual(moved, [], `enabled run buttons moved:\n${moved.join("\n")}`);
    });
  }
});
