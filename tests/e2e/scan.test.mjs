// The scan tools in the real executable: synthetic page photos dropped or picked, corners set in
// the pages editor by pointer and keys, pages reordered and turned, and the PDFs and images
// written through the host checked with qpdf, pdfinfo and pdfimages.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { copyFile, mkdir, mkdtemp, readdir, readFile, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { ARTIFACTS, By, Key, saveScreenshot, settled, startVorn, waitFor, waitForInterface } from "./harness.mjs";
import { DRAG_SOURCE, dropFilesOn, placeVornWindow } from "./file_drag.mjs";

const here = path.dirname(new URL(import.meta.url).pathname);
const python = (...args) => execFileSync("/usr/bin/python3", [path.join(here, "scan_photo.py"), ...args], { encoding: "utf8" });
const tool = (command, ...args) => execFileSync(command, args, { encoding: "utf8" });

/** Page sizes in points from pdfinfo, one [w, h] per page. */
function pageSizes(file) {
  const info = tool("pdfinfo", "-f", "1", "-l", "99", file);
  return [...info.matchAll(/Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts/g)].map((m) => [Number(m[1]), Number(m[2])]);
}

/** The embedded images as [width, height]. */
function pdfImages(file) {
  return tool("pdfimages", "-list", file).trim().split("\n").slice(2).map((l) => l.trim().split(/\s+/)).map((c) => [Number(c[3]), Number(c[4])]);
}

// A photographed ID card with rounded corners and white lettering in its dark header band: photo
// size, card size and its corners (top-left, top-right, bottom-right, bottom-left) in photo
// pixels; then each card's band and table colours.
const HEADER_CARD = [2000, 1500, 1500, 946, 260, 330, 1720, 440, 1660, 1350, 210, 1230];
const HEADER_CARDS = [
  ["navy band on wood", "28,46,104", "92,64,40"],
  ["black band on wood", "14,14,16", "92,64,40"],
  ["dark navy band on a grey desk", "14,24,60", "110,110,108"],
];

describe("the scan tools", () => {
  let vorn;
  let d;
  let dir;
  let script;
  const f = {};
  const answer = (list) => writeFile(path.join(script, "answers.json"), JSON.stringify(list));
  const state = () => d.executeScript(`return document.querySelector(".tool-widget")?.dataset.state ?? null`);
  const reason = () => d.executeScript(`return document.querySelector(".run-blocked")?.textContent.trim() ?? null`);
  const openTool = async (slug) => {
    await d.executeScript(`window.__stale = true; location.hash = arguments[0]; location.reload();`, `#/smart-scan/${slug}/`);
    await waitFor(() => d.executeScript(`return !window.__stale && document.readyState === "complete"`).catch(() => false), "the reload");
    await waitForInterface(d);
    await waitFor(async () => (await d.executeScript(`return document.querySelector(".tool-page[data-tool]")?.dataset.tool`)) === slug, `${slug} open`);
  };
  const pick = async (...files) => {
    await d.findElement(By.css(".tool-drop input[type=file]")).sendKeys(files.join("\n"));
    await waitFor(async () => (await state()) === "ready", "ready");
  };
  const clickButton = async (label, within = ".scan-editor") => {
    const buttons = await d.findElements(By.css(`${within} button`));
    for (const b of buttons) if ((await b.getText()).trim() === label || (await b.getAttribute("aria-label")) === label) return b.click();
    throw new Error(`no button ${label}`);
  };
  const handleLabels = () => d.executeScript(`return [...document.querySelectorAll(".scan-corner-handle")].map((h) => h.getAttribute("aria-label"))`);
  const photoShown = () => waitFor(() => d.executeScript(`return document.querySelectorAll(".scan-corner-handle").length === 4 && document.querySelector(".scan-corner-photo")?.complete`), "the corner editor");
  // What a stalled run or save shows, for the failure's message: the widget's state, the line
  // that blocks the run, the results listed, the save notice, what the dialogs were asked and
  // what the folder holds; a screenshot is kept beside.
  const stalled = async (failure, what, target) => {
    const shot = await saveScreenshot(d, `scan-stalled-${path.basename(target)}`).catch((e) => `none (${e.message})`);
    const page = await d.executeScript(`return {
      listed: [...document.querySelectorAll(".download-row-name")].map((e) => e.textContent.trim()),
      notice: document.querySelector("[role=alert], .error-panel")?.textContent.trim() ?? null }`).catch(() => ({}));
    const asked = (await readFile(path.join(script, "requests.jsonl"), "utf8").catch(() => "")).trim();
    const folder = existsSync(target) ? await readdir(target).catch(() => "(a file)") : "(missing)";
    return new Error(`${failure.message} (${what}): the widget is ${await state().catch(() => "unreadable")}, ` +
      `blocked by ${JSON.stringify(await reason().catch(() => null))}; results ${JSON.stringify(page.listed)}, ` +
      `notice ${JSON.stringify(page.notice)}; the dialogs were asked ${asked ? `\n${asked}\n` : "nothing"}; ` +
      `${target} holds ${JSON.stringify(folder)}; screenshot ${shot}`);
  };
  const runAndSave = async (target, names = []) => {
    await waitFor(async () => (await reason()) === null, "the run to be allowed");
    await d.findElement(By.css(".run-button")).click();
    await waitFor(async () => (await state()) === "done", "the results", 90000).catch(async (e) => { throw await stalled(e, "the run", target); });
    await d.findElement(By.css(".results-actions .card-button")).click();
    const wanted = names.length === 0 ? [target] : names.map((n) => path.join(target, n));
    await waitFor(() => wanted.every((file) => existsSync(file)), "the saved files", 30000).catch(async (e) => { throw await stalled(e, "the save", target); });
  };

  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), "vorn-scan-"));
    script = path.join(dir, "script");
    await mkdir(script);
    await answer([]);
    const photo = (name, ...args) => {
      const file = path.join(dir, name);
      python(file, ...args.map(String));
      return file;
    };
    f.page1 = photo("page1.jpg", 1200, 1600, 850, 1100, 230, 210, 930, 260, 990, 1390, 170, 1330, 1, "PAGE ONE");
    f.page2 = photo("page2.jpg", 1600, 1200, 1100, 850, 200, 200, 1400, 240, 1380, 1050, 230, 1000, 2, "PAGE TWO");
    f.front = photo("front.jpg", 1400, 1000, 856, 540, 250, 230, 1150, 260, 1130, 820, 230, 780, 3, "ID FRONT");
    f.back = photo("back.jpg", 1400, 1000, 856, 540, 260, 220, 1160, 240, 1150, 800, 240, 790, 4, "ID BACK");
    f.headerCards = HEADER_CARDS.map(([, band, table], i) =>
      photo(`header-card-${i}.jpg`, ...HEADER_CARD, 6 + i, "REPUBLIC OF VORN IDENTITY CARD", "card", band, table));
    f.passport = photo("trip.page1.jpg", 1600, 1200, 1250, 880, 200, 180, 1420, 200, 1400, 1050, 190, 1030, 5, "PASSPORT");
    vorn = await startVorn({ dialogs: script });
    d = vorn.driver;
    await d.executeScript(`localStorage.setItem("vorn_desktop_prefs_v1", JSON.stringify({ analytics: "off" }))`);
  });
  after(async () => { await vorn?.quit(); });

  test("photos dropped on Scan Document become one PDF on the chosen paper, in the edited order", { skip: !DRAG_SOURCE && "VORN_DRAG_SOURCE not set" }, async () => {
    await openTool("scan-document");
    const windowId = await placeVornWindow();
    await dropFilesOn(d, windowId, ".tool-drop", [f.page1, f.page2]);
    await waitFor(async () => (await state()) === "ready", "ready");
    await photoShown();
    assert.equal(await d.findElement(By.css(".scan-editor-title")).getText(), "Page 1 of 2");
    await clickButton("Letter", "[aria-label='Output settings']");
    // page2 first: "Move page 1 later".
    await clickButton("Move page 1 later");
    await waitFor(async () => (await d.executeScript(`return document.querySelector(".scan-page-pick[aria-pressed=true]")?.getAttribute("aria-label")`)) === "Edit page 1: page2.jpg", "the new order");
    assert.equal(await d.executeScript(`return document.querySelector(".scan-live")?.textContent`), "Page moved to position 2 of 2.");
    await photoShown();
    await saveScreenshot(d, "scan-pages-editor");
    const target = path.join(dir, "Scan.pdf");
    await answer([target]);
    await runAndSave(target);
    tool("qpdf", "--check", target);
    // page2 (landscape) first, on letter turned; page1 upright.
    assert.deepEqual(pageSizes(target), [[792, 612], [612, 792]]);
    const images = pdfImages(target);
    assert.equal(images.length, 2);
    assert.ok(images[0][0] > images[0][1] && images[1][0] < images[1][1], `page shapes ${JSON.stringify(images)}`);
  });

  test("corner handles move by pointer and keys, the page turns, and the run cuts the edited region", async () => {
    await openTool("scan-document");
    await pick(f.page1);
    await photoShown();
    await clickButton("Original", "[aria-label='Output settings']");
    await clickButton("Whole photo");
    await waitFor(async () => (await handleLabels())[0] === "Top left corner, 0% across, 0% down. Use the arrow keys to move it.", "the whole photo");
    // Keys: the top-left corner 5 x Shift+Right (0.04 each) and 1 x Right (0.004) -> 20.4 % across.
    const topLeft = (await d.findElements(By.css(".scan-corner-handle")))[0];
    // One chord per call: a second chord in the same call loses its Shift.
    const press = async (handle, key, times, shift = true) => {
      for (let i = 0; i < times; i++) await handle.sendKeys(shift ? Key.chord(Key.SHIFT, key) : key);
    };
    await press(topLeft, Key.ARROW_RIGHT, 5);
    await press(topLeft, Key.ARROW_RIGHT, 1, false);
    await waitFor(async () => (await handleLabels())[0].startsWith("Top left corner, 20% across, 0% down."), "the key moves");
    // Pointer: the bottom-left corner dragged to the same 20.4 % across.
    const box = await d.executeScript(`const s = document.querySelector(".scan-corner-stage"); s.scrollIntoView({ block: "center" });
      const r = s.getBoundingClientRect(); return { x: r.left, y: r.top, width: r.width, height: r.height };`);
    const at = (fx, fy) => ({ origin: "viewport", x: Math.round(box.x + fx * box.width), y: Math.min(Math.round(box.y + fy * box.height), Math.round(box.y + box.height) - 1) });
    await d.actions({ async: true }).move(at(0.003, 0.999)).press().move(at(0.1, 0.999)).move(at(0.207, 0.999)).pause(100).release().perform();
    await waitFor(async () => /^Bottom left corner, 20% across, 100% down\./.test((await handleLabels())[3]), "the drag");
    const quad = await d.executeScript(`return [...document.querySelectorAll(".scan-corner-handle")].map((h) => [parseFloat(h.style.left), parseFloat(h.style.top)])`);
    // A fold-over is refused: the top-left corner pushed right past the top-right one stays put.
    const labels = await handleLabels();
    const topRight = (await d.findElements(By.css(".scan-corner-handle")))[1];
    await press(topRight, Key.ARROW_LEFT, 25);
    await waitFor(async () => (await handleLabels())[1] !== labels[1], "the top-right moves");
    assert.match((await settled(handleLabels, "the corners"))[1], /^Top right corner, 24% across, 0% down\./, "the corner stops before the quad folds over");
    await clickButton("Whole photo");
    await press(topLeft, Key.ARROW_RIGHT, 5);
    await press(topLeft, Key.ARROW_RIGHT, 1, false);
    await d.actions({ async: true }).move(at(0.003, 0.999)).press().move(at(0.1, 0.999)).move(at(0.207, 0.999)).pause(100).release().perform();
    await waitFor(async () => (await handleLabels())[3].startsWith("Bottom left corner, 20% across"), "the second drag");
    await clickButton("Rotate");
    await waitFor(async () => (await d.executeScript(`return document.querySelector(".scan-live")?.textContent`)) === "Rotated to 90 degrees.", "the turn");
    assert.ok(await d.executeScript(`return [...document.querySelectorAll(".scan-editor-actions button")].some((b) => b.textContent === "Rotate (90°)")`));
    const target = path.join(dir, "page1-scan.pdf");
    await answer([target]);
    await runAndSave(target);
    tool("qpdf", "--check", target);
    tool("pdfimages", "-j", target, path.join(dir, "cut"));
    const cut = path.join(dir, "cut-000.jpg");
    const left = quad[0][0] / 100;
    const bottomX = quad[3][0] / 100;
    assert.ok(Math.abs(left - 0.204) < 0.002 && Math.abs(bottomX - 0.204) < 0.01, `corners ${JSON.stringify(quad)}`);
    const psnr = Number(python("region", cut, f.page1, String(left), "0", "1", "1", "1"));
    console.log(`edited region: ${psnr} dB`);
    assert.ok(psnr > 28, `the cut matches the edited region (${psnr} dB)`);
    // The wrong region (the whole photo) must not match as well.
    assert.ok(Number(python("region", cut, f.page1, "0", "0", "1", "1", "1")) < psnr - 6);
  });

  test("Scan ID Card lays front and back on one sheet at the card's size", async () => {
    await openTool("scan-id-card");
    await pick(f.front);
    await waitFor(async () => (await reason()) === "Add a photo of the back of the card to continue.", "the back asked for");
    await d.findElement(By.css("input[type=file]")).sendKeys(f.back);
    await waitFor(() => d.executeScript(`return document.querySelectorAll(".scan-page-pick").length === 2`), "two sides");
    await clickButton("Swap front and back");
    await waitFor(async () => (await d.executeScript(`return document.querySelector(".scan-page-pick")?.getAttribute("aria-label")`)) === "Edit front: back.jpg", "swapped");
    await clickButton("A4", "[aria-label='Output settings']");
    const target = path.join(dir, "ID card front and back.pdf");
    await answer([target]);
    await runAndSave(target);
    tool("qpdf", "--check", target);
    assert.deepEqual(pageSizes(target), [[595.28, 841.89]]);
    // Level 0 (the tool page's default): 600 dpi, 85.6 x 53.98 mm -> 2022 x 1275 px, both landscape.
    assert.deepEqual(pdfImages(target), [[2022, 1275], [2022, 1275]]);
    const info = tool("pdfinfo", target);
    assert.match(info, /Title:\s+ID card, front and back/);
    assert.match(info, /Creator:\s+Vorn \(https:\/\/[^)\s]+\)\n/);
  });

  test("the corner guess of a card with lettering in its dark header band takes in the header, and so does the written card", async () => {
    const [w, h, , , ...corners] = HEADER_CARD;
    await mkdir(ARTIFACTS, { recursive: true });
    const rows = [];
    for (const [i, [name]] of HEADER_CARDS.entries()) {
      const card = f.headerCards[i];
      await openTool("scan-id-card");
      await pick(card);
      await photoShown();
      const guess = await d.executeScript(`return [...document.querySelectorAll(".scan-corner-handle")].map((h) => [parseFloat(h.style.left), parseFloat(h.style.top)])`);
      // Photo pixels: a rounded corner's guess lies on its arc, about 22 px inside the square
      // corner; a guess that leaves out the header band is about 115 px too low at the top.
      const errors = guess.map(([x, y], c) => Math.hypot((x / 100) * w - corners[2 * c], (y / 100) * h - corners[2 * c + 1]));
      await d.findElement(By.css("input[type=file]")).sendKeys(f.back);
      await waitFor(() => d.executeScript(`return document.querySelectorAll(".scan-page-pick").length === 2`), "two sides");
      const target = path.join(dir, `header card ${i}.pdf`);
      await answer([target]);
      await runAndSave(target);
      tool("qpdf", "--check", target);
      tool("pdfimages", "-j", target, path.join(dir, `header-${i}`));
      const front = path.join(dir, `header-${i}-000.jpg`);
      await copyFile(front, path.join(ARTIFACTS, `scan-header-card-${i}-front.jpg`));
      // The written front against the card's true quad in the photo, and the share of dark pixels
      // in its top 8 % (the band is the top 12.5 %): a card cut below the band and stretched shows
      // its white body there and matches the quad 5 to 7 dB worse (corners guessed on their arcs
      // cost about 3 dB).
      const psnr = Number(python("cut", front, card, ...corners.map(String)));
      const top = Number(python("dark", front, "0", "0.08"));
      rows.push({ name, errors, psnr, top });
    }
    console.log(rows.map((r) => `${r.name}: corner errors ${r.errors.map((e) => e.toFixed(1)).join(", ")} px of the ${w} x ${h} photo; ` +
      `written front ${r.psnr.toFixed(2)} dB against the true quad, its top 8 % ${(100 * r.top).toFixed(0)} % dark`).join("\n"));
    for (const r of rows) {
      r.errors.forEach((e, c) => assert.ok(e < 40, `${r.name}: corner ${c} is ${e.toFixed(1)} px off`));
      assert.ok(r.top > 0.5, `${r.name}: the written card starts with its dark band (top 8 % ${(100 * r.top).toFixed(0)} % dark)`);
      assert.ok(r.psnr > 15.5, `${r.name}: the written card matches the card's quad in the photo (${r.psnr.toFixed(2)} dB)`);
    }
  });

  test("Scan Passport writes JPG images, or one PDF", async () => {
    await openTool("scan-passport");
    await pick(f.passport, f.page2);
    await clickButton("JPG", "[aria-label='Output settings']");
    const folder = path.join(dir, "passport-out");
    await mkdir(folder);
    await answer([folder]);
    await runAndSave(folder, ["trip.page1-passport-1.jpg", "trip.page1-passport-2.jpg"]);
    const names = (await readdir(folder)).sort();
    assert.deepEqual(names, ["trip.page1-passport-1.jpg", "trip.page1-passport-2.jpg"]);
    const size = tool("identify", "-format", "%w %h", path.join(folder, names[0])).split(" ").map(Number);
    assert.ok(size[0] > size[1] && Math.abs(size[0] / size[1] - 1250 / 880) < 0.05, `passport page ${size}`);
  });

  test("a cut photo blocks the run of each scan tool with its sentence, next to a good one", async () => {
    const cut = path.join(dir, "cut.jpg");
    await writeFile(cut, (await readFile(f.page1)).subarray(0, 600));
    for (const slug of ["scan-document", "scan-id-card", "scan-passport"]) {
      await openTool(slug);
      await pick(f.page2, cut);
      await waitFor(async () => (await reason()) !== null, `${slug}: the blocked run`);
      assert.equal(await reason(), "We couldn't read cut.jpg. It is damaged or incomplete. Remove it from the list to continue.", slug);
      assert.equal(await d.findElement(By.css(".run-button")).getAttribute("disabled"), "true", slug);
    }
  });

  test("all four corners at one point fail with the worker's sentence", async () => {
    await openTool("scan-document");
    const message = await d.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      import("/test-hooks.js").then(async (hooks) => {
        const pipeline = await hooks.loadModule("scan-pipeline");
        const canvas = new OffscreenCanvas(40, 30);
        canvas.getContext("2d").fillRect(0, 0, 40, 30);
        const file = new File([await canvas.convertToBlob({ type: "image/jpeg" })], "dot.jpg", { type: "image/jpeg" });
        pipeline.processScanPage(file, { quad: [0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5], filter: "original", maxLong: 100, jpeg: 0.8, size: { width: 20, height: 20 } })
          .then(() => done("no failure"), (e) => done(e.code + ": " + e.userMessage));
      }, (e) => done("hooks: " + e));`);
    assert.equal(message, "invalid_file: We couldn't read this file. Check that it opens on your device and try again.");
  });
});
