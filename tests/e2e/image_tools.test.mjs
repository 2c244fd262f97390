// Compress, resize, split and crop images in the real executable: files picked through the tool
// page, options set in the editors, results saved through the host's dialogs and checked by
// decoding them with ImageMagick (sizes, formats, exact pixels of tiles and crops).
import assert from "node:assert/strict";
import { mkdtemp, readFile } from "node:fs/promises";
import { spawnSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { DRAG_SOURCE, dropFilesOn, placeVornWindow } from "./file_drag.mjs";
import { By, Key, goTo, reloadInterface, saveScreenshot, sleep, startVorn, waitFor, clickByText, pressRun, saveAllResults, waitWidgetState, widgetState } from "./harness.mjs";
import { fixture, run } from "./image-fixtures.mjs";

const identify = (file) => run("identify", "-format", "%m %w %h\n", `${file}[0]`).toString().trim().split("\n")[0].split(" ");
const rgba = (file, crop) =>
  run("/usr/bin/convert", file, ...(crop ? ["-crop", crop, "+repage"] : []), "-depth", "8", "rgba:-");

/** A JPEG orientation tag 6 (stored turned: shown rotated 90° clockwise) in an APP1 segment after SOI. */
function withOrientation(jpeg, orientation) {
  const tiff = Buffer.from([0x4d, 0x4d, 0, 0x2a, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, orientation, 0, 0, 0, 0, 0, 0]);
  const body = Buffer.concat([Buffer.from("Exif\0\0", "latin1"), tiff]);
  const head = Buffer.from([0xff, 0xe1, (body.length + 2) >> 8, (body.length + 2) & 0xff]);
  return Buffer.concat([jpeg.subarray(0, 2), head, body, jpeg.subarray(2)]);
}

describe("image tools in the real executable", () => {
  let vorn;
  let d;
  let out;
  const f = {};
  let saves = 0;

  const state = () => widgetState(d);
  const waitState = (s, ms) => waitWidgetState(d, s, ms);
  const clickText = (css, text) => clickByText(d, css, text);
  const field = (label) => d.executeScript(`
    const l = [...document.querySelectorAll("label")].find((e) => e.textContent.trim() === arguments[0]);
    return l ? document.getElementById(l.htmlFor) : null;`, label);
  const typeInto = async (label, text) => {
    const input = await waitFor(() => field(label), `the field ${label}`);
    await input.click();
    await d.executeScript("arguments[0].select()", input);
    await input.sendKeys(text, Key.TAB);
  };
  const open = async (slug, paths) => {
    await goTo(d, `#/image-tools/${slug}/`);
    if ((await state()) !== "idle") await clickText(".results-actions button, .error-panel button", "Start over").catch(() => undefined);
    await waitState("idle");
    await d.findElement(By.css(".tool-drop input[type=file]")).sendKeys(paths.join("\n"));
    await waitState("ready");
    await waitFor(() => d.executeScript(`return document.querySelector(".settings-panel") !== null`), "the editor");
  };
  const runTool = () => pressRun(d, "image-tools");
  const sizeLines = () => d.executeScript(`return [...document.querySelectorAll(".image-tools-line-size")].map((e) => e.textContent)`);
  const notes = () => d.executeScript(`return document.querySelector(".results-notes")?.textContent ?? ""`);
  /** Saves all results into a new folder; returns {name: path}. */
  const saveAll = (count) => saveAllResults(vorn, path.join(out, `run-${++saves}`), count);

  before(async () => {
    out = await mkdtemp(path.join(os.tmpdir(), "vorn-image-tools-"));
    const make = (name, ...args) => fixture(name, (o) => run("/usr/bin/convert", ...args, o));
    f.photo = make("photo.jpg", "-seed", "7", "-size", "1200x900", "plasma:", "-strip", "-quality", "95");
    f.large = make("large.jpg", "-seed", "7", "-size", "400x300", "plasma:", "-resize", "4000x3000!", "-strip", "-quality", "90");
    f.shot = fixture("shot.png", (o) => run("/usr/bin/convert", "-seed", "3", "-size", "600x400", "plasma:", "-strip", `PNG24:${o}`));
    f.strip = fixture("strip.png", (o) => run("/usr/bin/convert", "-seed", "5", "-size", "2000x24", "xc:", "+noise", "Random", "-strip", `PNG24:${o}`));
    f.grid = fixture("grid.png", (o) => run("/usr/bin/convert", "-seed", "9", "-size", "101x67", "xc:", "+noise", "Random", "-strip", `PNG24:${o}`));
    const webpSource = fixture("webp-source.png", (o) => run("/usr/bin/convert", "-seed", "11", "-size", "800x600", "plasma:", `PNG24:${o}`));
    f.webp = fixture("pic.webp", (o) => run("cwebp", "-quiet", "-q", "95", webpSource, "-o", o));
    f.heicSource = webpSource;
    f.heic = fixture("phone.heic", (o) => run("heif-enc", "-q", "80", webpSource, "-o", o));
    f.notes = fixture("notes.txt", (o) => writeFileSync(o, "not a picture\n"));
    const upright = fixture("upright.jpg", (o) => run("/usr/bin/convert", "-seed", "13", "-size", "300x200", "plasma:", "-strip", o));
    f.rotated = path.join(path.dirname(upright), "rotated.jpg");
    writeFileSync(f.rotated, withOrientation(readFileSync(upright), 6));
    f.cut = path.join(path.dirname(upright), "cut.png");
    const shotBytes = readFileSync(f.shot);
    writeFileSync(f.cut, shotBytes.subarray(0, Math.floor(shotBytes.length * 0.6)));
    f.bad = path.join(path.dirname(upright), "bad.jpg");
    writeFileSync(f.bad, Buffer.from("this is not a picture at all, only words".repeat(20)));
    vorn = await startVorn();
    d = vorn.driver;
    await d.executeScript(`localStorage.setItem("vorn_desktop_prefs_v1", JSON.stringify({ analytics: "off" }))`);
  });
  after(async () => { await vorn?.quit(); });

  test("compress by level keeps each format, skips a damaged file with the run note and refuses a text file at intake", async () => {
    await d.executeScript(`location.hash = "#/image-tools/compress-image/"`);
    await waitState("idle");
    await d.findElement(By.css(".tool-drop input[type=file]")).sendKeys([f.photo, f.shot, f.webp, f.cut, f.notes].join("\n"));
    await waitState("ready");
    assert.match(await d.findElement(By.css(".card-warning")).getText(), /^Skipped 1 file that isn't /);
    // The previews share the run's compressions: the lines fill in before the run.
    await waitFor(() => d.executeScript(`const lines = [...document.querySelectorAll(".image-tools-line-size")];
      return lines.length === 4 && lines.every((e) => !e.textContent.includes("calculating"))`), "the previews", 120000);
    const lines = await d.executeScript(`return [...document.querySelectorAll(".image-tools-line-size")].map((e) => e.textContent)`);
    assert.equal(lines[3], "Can't read this image");
    assert.match(lines[1], /, resized to 450 x 300$/);
    await saveScreenshot(d, "compress-level");
    assert.equal(await runTool(), "done");
    assert.equal(await notes(), "1 file was not converted. We couldn't read cut.png. It is damaged or incomplete.");
    const saved = await saveAll(3);
    assert.deepEqual(Object.keys(saved).sort(), ["photo-compressed.jpg", "pic-compressed.webp", "shot-compressed.png"]);
    assert.deepEqual(identify(saved["photo-compressed.jpg"]), ["JPEG", "1200", "900"]);
    assert.deepEqual(identify(saved["shot-compressed.png"]), ["PNG", "450", "300"]);
    assert.deepEqual(identify(saved["pic-compressed.webp"]), ["WEBP", "800", "600"]);
    for (const [name, source] of [["photo-compressed.jpg", f.photo], ["shot-compressed.png", f.shot], ["pic-compressed.webp", f.webp]]) {
      assert.ok((await readFile(saved[name])).length < (await readFile(source)).length, `${name} is smaller`);
    }
  });

  test("a HEIC photo dropped on Compress becomes a JPEG of its picture",
    { skip: !DRAG_SOURCE && "VORN_DRAG_SOURCE not set" }, async () => {
      await goTo(d, "#/image-tools/compress-image/");
      if ((await state()) !== "idle") await clickText(".results-actions button, .error-panel button", "Start over").catch(() => undefined);
      await waitState("idle");
      await dropFilesOn(d, await placeVornWindow(), ".tool-drop", [f.heic]);
      await waitState("ready");
      assert.equal(await runTool(), "done");
      const saved = await saveAll(1);
      assert.deepEqual(Object.keys(saved), ["phone-compressed.jpg"]);
      assert.deepEqual(identify(saved["phone-compressed.jpg"]), ["JPEG", "800", "600"]);
      // Against the picture the HEIC was made from: both lossy steps together stay close to it.
      const psnr = Number(spawnSync("/usr/bin/compare", ["-metric", "PSNR", saved["phone-compressed.jpg"], f.heicSource, "null:"]).stderr);
      assert.ok(psnr > 30, `PSNR ${psnr} dB`);
    });

  test("compress to a size limit: every file at or under it where reachable, the note where not", async () => {
    await open("compress-image", [f.photo, f.shot, f.webp, f.strip]);
    await clickText(".segmented-option", "Size limit");
    await typeInto("Max size per image", "60");
    assert.equal(await runTool(), "done");
    assert.match(await notes(), /^strip\.png can't get under 60 KB: its smallest version, \d+ KB, was saved\.$/);
    const saved = await saveAll(4);
    for (const name of ["photo-compressed.jpg", "shot-compressed.png", "pic-compressed.webp"]) {
      assert.ok((await readFile(saved[name])).length <= 60 * 1024, `${name} is at most 60 KB`);
    }
    assert.ok((await readFile(saved["strip-compressed.png"])).length > 60 * 1024);
    assert.deepEqual(identify(saved["pic-compressed.webp"]).slice(0, 1), ["WEBP"]);

    // Another format: all become WebP, the rotated JPEG upright.
    await open("compress-image", [f.photo, f.rotated]);
    await clickText(".segmented-option", "WEBP");
    assert.equal(await runTool(), "done");
    const webps = await saveAll(2);
    assert.deepEqual(identify(webps["photo-compressed.webp"]), ["WEBP", "1200", "900"]);
    assert.deepEqual(identify(webps["rotated-compressed.webp"]), ["WEBP", "200", "300"]);
  });

  test("resize by pixels with the lock, by percent and by the height anchor; orientation and bad files", async () => {
    await open("resize-image", [f.photo, f.rotated, f.bad]);
    await waitFor(() => d.executeScript(`return ![...document.querySelectorAll(".image-tools-sizes li")].some((e) => e.textContent.includes("Reading size"))`), "the sizes");
    await typeInto("Width", "600");
    assert.equal(await runTool(), "done");
    assert.equal(await notes(), "1 file was not converted. We couldn't read bad.jpg. Check that it opens on your device and try again.");
    let saved = await saveAll(2);
    assert.deepEqual(Object.keys(saved).sort(), ["photo-600x450.jpg", "rotated-600x900.jpg"]);
    assert.deepEqual(identify(saved["photo-600x450.jpg"]), ["JPEG", "600", "450"]);
    assert.deepEqual(identify(saved["rotated-600x900.jpg"]), ["JPEG", "600", "900"]);

    await open("resize-image", [f.shot, f.rotated]);
    await clickText(".segmented-option", "Percent");
    await clickText(".image-tools-presets button", "50%");
    assert.equal(await runTool(), "done");
    saved = await saveAll(2);
    assert.deepEqual(identify(saved["shot-300x200.png"]), ["PNG", "300", "200"]);
    assert.deepEqual(identify(saved["rotated-100x150.jpg"]), ["JPEG", "100", "150"]);

    await open("resize-image", [f.webp]);
    await clickText(".segmented-option", "Pixels");
    await typeInto("Height", "300");
    // The width follows the height once the picture's size is read, which may be after the typing.
    await waitFor(async () => (await sizeLines())[0] === "800 x 600 → 400 x 300", "the new size");
    assert.equal(await (await field("Width")).getAttribute("value"), "400");
    assert.equal(await runTool(), "done");
    saved = await saveAll(1);
    assert.deepEqual(identify(saved["pic-400x300.webp"]), ["WEBP", "400", "300"]);
  });

  test("a width typed while the size is still being read is the size written, with the height tabbed into and a click on Run", async () => {
    // The editor's size reads wait until released: the typing certainly comes first.
    await d.executeAsyncScript(`const done = arguments[arguments.length - 1];
      import("/test-hooks.js").then((h) => { const c = h.imagingPreviewClient(); const call = c.call;
        const held = new Promise((r) => { window.__releaseSizes = () => { delete c.call; r(); }; });
        c.call = function (...a) { return held.then(() => call.apply(this, a)); }; done(); });`);
    try {
      await open("resize-image", [f.large]);
      assert.deepEqual(await sizeLines(), ["Reading size…"]);
      await typeInto("Width", "1999");
      const height = await field("Height");
      assert.ok(await d.executeScript("return document.activeElement === arguments[0]", height), "the Tab went to Height");
      assert.deepEqual(await sizeLines(), ["Reading size…"]);
    } finally {
      await d.executeScript("window.__releaseSizes?.()");
    }
    await waitFor(async () => (await sizeLines())[0] === "4000 x 3000 → 1999 x 1499", "the new size");
    assert.equal(await (await field("Height")).getAttribute("value"), "1499");
    assert.equal(await (await field("Width")).getAttribute("value"), "1999");
    assert.equal(await runTool(), "done");
    const saved = await saveAll(1);
    assert.deepEqual(Object.keys(saved), ["large-1999x1499.jpg"]);
    assert.deepEqual(identify(saved["large-1999x1499.jpg"]), ["JPEG", "1999", "1499"]);
  });

  test("split into rows and columns: the tiles are the source's regions, no pixel lost or doubled", async () => {
    await open("split-image", [f.grid]);
    await typeInto("Rows", "3");
    await typeInto("Columns", "2");
    await waitFor(async () => (await d.executeScript(`return document.querySelector(".split-preview .image-tools-hint")?.textContent`)) ===
      "6 pieces, each about 51 x 22 px, saved as separate files.", "the grid sentence");
    assert.equal(await runTool(), "done");
    const saved = await saveAll(6);
    const xs = [0, 51, 101];
    const ys = [0, 22, 45, 67];
    let pixels = 0;
    for (let r = 0; r < 3; r++) {
      for (let c = 0; c < 2; c++) {
        const tile = saved[`grid-r${r + 1}c${c + 1}.png`];
        const w = xs[c + 1] - xs[c];
        const h = ys[r + 1] - ys[r];
        assert.deepEqual(identify(tile), ["PNG", String(w), String(h)]);
        assert.ok(rgba(tile).equals(rgba(f.grid, `${w}x${h}+${xs[c]}+${ys[r]}`)), `tile r${r + 1}c${c + 1} equals its region`);
        pixels += w * h;
      }
    }
    assert.equal(pixels, 101 * 67);

    // Where the run button stands in the widget on each frame once the editor is drawn (the page may
    // scroll to bring the focused button into view): a failed preview moves nothing. A fresh page
    // has no preview worker yet, so the preview fails after the editor is drawn.
    await d.executeScript(`location.hash = "#/image-tools/split-image/"`);
    await reloadInterface(d);
    await d.executeScript(`window.__runTops = []; const watch = () => { const top = document.querySelector(".settings-panel") &&
      Math.round((document.querySelector(".run-button")?.getBoundingClientRect().top ?? -1) - document.querySelector(".tool-widget").getBoundingClientRect().top);
      if (top && window.__runTops.at(-1) !== top) window.__runTops.push(top); window.__watchRun = requestAnimationFrame(watch); };
      cancelAnimationFrame(window.__watchRun); watch();`);
    await open("split-image", [f.cut]);
    await waitFor(() => d.executeScript(`return document.querySelector(".split-preview img, .split-preview-box .image-tools-hint")?.outerHTML`),
      "the preview's outcome");
    await sleep(200);
    const tops = await d.executeScript(`cancelAnimationFrame(window.__watchRun); return window.__runTops`);
    assert.equal(tops.length, 1, `the run button moved: ${JSON.stringify(tops)}`);
    assert.equal(await runTool(), "error");
    assert.equal(await d.findElement(By.css(".error-message")).getText(), "We couldn't read cut.png. It is damaged or incomplete.");
  });

  test("crop with the keyboard (free) and the pointer (square): the output is the source region", async () => {
    await open("crop-image", [f.shot]);
    const label = () => d.executeScript(`return document.querySelector(".crop-frame")?.getAttribute("aria-label") ?? ""`);
    await waitFor(async () => (await label()).startsWith("Crop area, 600 by 400 pixels."), "the whole picture as the first crop");
    const handle = await d.findElement(By.css(`.crop-handle[aria-label="Resize crop from the bottom right corner. Use arrow keys."]`));
    await d.executeScript("arguments[0].focus()", handle);
    for (let i = 0; i < 10; i++) await handle.sendKeys(Key.ARROW_LEFT);
    await handle.sendKeys(Key.chord(Key.SHIFT, Key.ARROW_UP));
    const frame = await d.findElement(By.css(".crop-frame"));
    await d.executeScript("arguments[0].focus()", frame);
    await frame.sendKeys(Key.ARROW_RIGHT, Key.ARROW_DOWN, Key.ARROW_DOWN);
    assert.equal(await label(), "Crop area, 560 by 360 pixels. Arrow keys move it, Shift moves faster. Tab to the handles to resize.");
    assert.equal(await d.findElement(By.css(".crop-size")).getText(), "Crop: 560 x 360 px of 600 x 400");
    assert.equal(await runTool(), "done");
    let saved = await saveAll(1);
    assert.deepEqual(identify(saved["shot-cropped.png"]), ["PNG", "560", "360"]);
    assert.ok(rgba(saved["shot-cropped.png"]).equals(rgba(f.shot, "560x360+4+8")), "the crop equals the source region");

    await open("crop-image", [f.shot]);
    await waitFor(async () => (await label()).startsWith("Crop area, 600 by 400"), "the first crop");
    await clickText(`[role="radio"]`, "Square");
    await waitFor(async () => (await label()).startsWith("Crop area, 400 by 400"), "the square");
    const square = await d.findElement(By.css(".crop-frame"));
    await d.actions({ async: true }).move({ origin: square }).press().move({ origin: square, x: -400, y: 30 }).release().perform();
    await waitFor(async () => (await d.executeScript(`return document.querySelector(".crop-frame").style.left`)) === "0px", "the frame at the left edge");
    const corner = await d.findElement(By.css(".crop-handle-se"));
    await d.actions({ async: true }).move({ origin: corner }).press().move({ origin: corner, x: -60, y: -20 }).release().perform();
    const text = await label();
    const side = Number(/Crop area, (\d+) by (\d+)/.exec(text)[1]);
    assert.match(text, new RegExp(`^Crop area, ${side} by ${side} pixels`));
    assert.ok(side < 400 && side > 200, `dragged to ${side}`);
    assert.equal(await runTool(), "done");
    saved = await saveAll(1);
    const [, w, h] = identify(saved["shot-cropped.png"]);
    assert.equal(w, h);
    assert.ok(rgba(saved["shot-cropped.png"]).equals(rgba(f.shot, `${w}x${h}+0+0`)), "the square equals the source's top-left region");
  });
});
