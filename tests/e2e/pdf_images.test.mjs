// PDF to JPG / PNG and Image to PDF in the real executable: files picked through the tool page,
// pages and options chosen in the editors, results saved through the host's dialogs and checked
// with ImageMagick, Poppler and qpdf (image sizes per level, page layout, embedded bytes,
// AES-256 encryption), and damaged or locked inputs giving their sentences.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { mkdtemp } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { By, Key, saveScreenshot, startVorn, waitFor, waitForInterface, clickByText, saveAllResults, waitWidgetState, widgetState } from "./harness.mjs";
import { fixture, run } from "./image-fixtures.mjs";
import { makePdf } from "./pdf-fixtures.mjs";

const tool = (command, ...args) => execFileSync(command, args, { encoding: "utf8" });
const identify = (file) => tool("identify", "-format", "%m %w %h", `${file}[0]`).trim().split(" ");

/** Page sizes in points, as Poppler reads them. */
function pageSizes(file, password) {
  const out = tool("pdfinfo", ...(password ? ["-upw", password] : []), "-f", "1", "-l", "99", file);
  return [...out.matchAll(/^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts/gm)].map((m) => [Number(m[1]), Number(m[2])]);
}

/** The embedded images per page: type, size, encoding and whether a soft mask goes with it. */
function embeddedImages(file) {
  const lines = tool("pdfimages", "-list", file).trim().split("\n").slice(2);
  const rows = lines.map((l) => l.trim().split(/\s+/)).map((c) => ({ page: Number(c[0]), type: c[2], width: Number(c[3]), height: Number(c[4]), enc: c[8] }));
  return rows.filter((r) => r.type === "image").map((r) => ({ ...r, masked: rows.some((m) => m.type === "smask" && m.page === r.page) }));
}

/** Where the non-white part of a page lies, in points (rendered at 72 dpi): [x, y, width, height]. */
function drawnBox(file, page) {
  const base = path.join(path.dirname(file), `box-${path.basename(file)}-${page}`);
  tool("pdftoppm", "-r", "72", "-f", String(page), "-l", String(page), "-singlefile", "-png", file, base);
  const info = tool("convert", `${base}.png`, "-fuzz", "3%", "-trim", "-format", "%w %h %X %Y", "info:").trim();
  const [w, h, x, y] = info.split(" ").map((v) => Number(v.replace("+", "")));
  return [x, y, w, h];
}

const near = (actual, expected, slack, what) =>
  assert.ok(actual.every((v, i) => Math.abs(v - expected[i]) <= slack), `${what}: ${JSON.stringify(actual)} is not about ${JSON.stringify(expected)}`);

describe("PDF to images and Image to PDF", () => {
  let vorn;
  let d;
  let dir;
  let saves = 0;
  const f = {};

  const state = () => widgetState(d);
  const waitState = (s, ms) => waitWidgetState(d, s, ms);
  const reason = () => d.executeScript(`return document.querySelector(".run-blocked")?.textContent.trim() ?? null`);
  const text = (css) => d.executeScript(`return document.querySelector(arguments[0])?.textContent.trim() ?? null`, css);
  const requests = () => {
    const file = path.join(vorn.dialogs, "requests.jsonl");
    return existsSync(file) ? readFileSync(file, "utf8").trim().split("\n").filter(Boolean).map((l) => JSON.parse(l)) : [];
  };
  const clickText = (css, text) => clickByText(d, css, text);
  // A quality level, clicked until the picker shows it chosen: on a loaded machine a click can
  // land while the card still moves, and the run would go at the level before.
  const chooseQuality = (label) => waitFor(async () => {
    if ((await text(".quality-picker-option.is-checked")) === label) return true;
    await clickText(".quality-picker-option", label);
    return false;
  }, `the quality ${label}`);
  const typeInto = async (css, value) => {
    const field = await d.findElement(By.css(css));
    await field.sendKeys(Key.chord(Key.CONTROL, "a"), Key.BACK_SPACE);
    await field.sendKeys(value);
  };
  const open = async (slug, files) => {
    await d.executeScript(`window.__stale = true; location.hash = arguments[0]; location.reload();`, `#/conversion/${slug}/`);
    await waitFor(() => d.executeScript(`return !window.__stale && document.readyState === "complete"`), "the reload");
    await waitForInterface(d);
    await waitState("idle");
    await d.findElement(By.css(".tool-drop input[type=file]")).sendKeys(files.join("\n"));
    await waitState("ready");
  };
  const runTool = async () => {
    // The button waits for the editor's module as well as for the editor's reasons.
    await waitFor(async () => (await reason()) === null &&
      d.executeScript(`const b = document.querySelector(".run-button"); return !!b && !b.disabled`), "the run to be allowed");
    await d.findElement(By.css(".run-button")).click();
    return waitFor(async () => ["done", "error"].includes(await state()) && (await state()), "the run's end", 120000);
  };
  /** Saves the results (one through the save dialog, several into a folder); returns {name: path}. */
  const saveAll = (count) => saveAllResults(vorn, path.join(dir, `saved-${++saves}`), count);

  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), "vorn-pdf-images-"));
    const write = (name, bytes) => {
      const p = path.join(dir, name);
      writeFileSync(p, bytes);
      return p;
    };
    // 300 x 400 points: 1250 x 1666 pixels at 300 dpi, 600 x 800 at 144 dpi.
    f.doc = write("Report.pdf", await makePdf({ pages: 12, label: "Report" }));
    f.locked = path.join(dir, "locked.pdf");
    tool("qpdf", "--encrypt", "open-sesame", "owner-secret", "256", "--", f.doc, f.locked);
    f.poster = write("poster.pdf", await makePdf({ pages: 1, label: "Poster", size: [2000, 2000] }));
    f.broken = write("broken.pdf", Buffer.from("%PDF-1.7\nthis is not the rest of a PDF\n"));

    const make = (name, ...args) => fixture(name, (o) => run("/usr/bin/convert", ...args, o));
    f.photo = make("photo.jpg", "-seed", "7", "-size", "1200x900", "plasma:", "-strip", "-quality", "90");
    const heicSource = make("heic-source.png", "-seed", "11", "-size", "800x600", "plasma:", "-strip");
    f.heic = fixture("phone.heic", (o) => run("heif-enc", "-q", "85", heicSource, "-o", o));
    f.webp = fixture("pic.webp", (o) => run("cwebp", "-quiet", "-q", "90", heicSource, "-o", o));
    // A tall PNG whose right half is see-through.
    f.clear = fixture("clear.png", (o) => run("/usr/bin/convert", "-seed", "5", "-size", "300x400", "plasma:", "(", "-size", "300x400",
      "xc:white", "-fill", "black", "-draw", "rectangle 150,0 299,399", ")", "-alpha", "off", "-compose", "copy-opacity", "-composite", "-strip", `PNG32:${o}`));
    const clearBytes = readFileSync(f.clear);
    f.cutPng = write("cut.png", clearBytes.subarray(0, Math.floor(clearBytes.length * 0.7)));
    const photoBytes = readFileSync(f.photo);
    f.cutJpg = write("cut.jpg", photoBytes.subarray(0, Math.floor(photoBytes.length * 0.8)));

    vorn = await startVorn();
    d = vorn.driver;
    await d.executeScript(`localStorage.setItem("vorn_desktop_prefs_v1", JSON.stringify({ analytics: "off" }))`);
  });
  after(async () => { await vorn?.quit(); });

  test("PDF to JPG: chosen pages at 300 dpi, tapped and typed, named with padded numbers", async () => {
    await open("pdf-to-jpg", [f.doc]);
    await waitFor(() => d.findElements(By.css(".pdf-image-tile")).then((t) => t.length === 12), "the page grid");
    assert.equal(await d.findElement(By.css(".pdf-image-grid")).getAttribute("aria-label"), "Pages, 12 of 12 selected");
    await clickText(".segmented-option", "Choose pages");
    assert.equal(await d.findElement(By.css(".pdf-image-pages input")).getAttribute("value"), "1-12");
    await typeInto(".pdf-image-pages input", "2, 14");
    await waitFor(async () => (await reason()) === "This PDF has 12 pages, so page 14 doesn't exist.", "the parser's reason");
    assert.equal(await text(".pdf-field-error"), "This PDF has 12 pages, so page 14 doesn't exist.");
    await typeInto(".pdf-image-pages input", "2, 10-11");
    await waitFor(async () => (await text(".pdf-image-pages .pdf-field-hint")) === "3 of 12 pages selected. Tap pages below to add or remove them.", "the count line");
    // A tap adds page 5; the range is rewritten.
    await d.findElement(By.css(".pdf-image-tile[aria-label='Page 5']")).click();
    await waitFor(async () => (await d.findElement(By.css(".pdf-image-pages input")).getAttribute("value")) === "2, 5, 10-11", "the rewritten range");
    await waitFor(() => d.executeScript(`return document.querySelectorAll(".pdf-image-tile img").length >= 6`), "thumbnails");
    await saveScreenshot(d, "pdf-to-jpg-pages");
    assert.equal(await runTool(), "done");
    const saved = await saveAll(4);
    assert.deepEqual(Object.keys(saved), ["Report-page-02.jpg", "Report-page-05.jpg", "Report-page-10.jpg", "Report-page-11.jpg"]);
    for (const file of Object.values(saved)) assert.deepEqual(identify(file), ["JPEG", "1250", "1666"]);
  });

  test("PDF to PNG at Small: 144 dpi, white behind the page; untapping one page of all", async () => {
    const three = path.join(dir, "three.pdf");
    writeFileSync(three, await makePdf({ pages: 3, label: "Three" }));
    await open("pdf-to-png", [three]);
    await chooseQuality("Small");
    await waitFor(() => d.findElements(By.css(".pdf-image-tile")).then((t) => t.length === 3), "the page grid");
    await d.findElement(By.css(".pdf-image-tile[aria-label='Page 2']")).click();
    await waitFor(async () => (await d.findElement(By.css(".pdf-image-pages input")).getAttribute("value")) === "1, 3", "the range");
    assert.equal(await d.findElement(By.css(".pdf-image-tile[aria-label='Page 2']")).getAttribute("aria-checked"), "false");
    assert.equal(await runTool(), "done");
    const saved = await saveAll(2);
    assert.deepEqual(Object.keys(saved), ["three-page-1.png", "three-page-3.png"]);
    for (const file of Object.values(saved)) assert.deepEqual(identify(file), ["PNG", "600", "800"]);
    // The corner is opaque white, the label's ink dark.
    const corner = tool("convert", saved["three-page-1.png"], "-crop", "1x1+2+2", "-format", "%[fx:int(255*r)],%[fx:int(255*a)]", "info:");
    assert.equal(corner, "255,255");
  });

  test("a locked PDF asks for its password, says when it is wrong, and converts once unlocked", async () => {
    await open("pdf-to-jpg", [f.locked]);
    await waitFor(async () => (await reason()) === "Enter the PDF's password above to continue.", "the locked reason");
    assert.match(await text(".pdf-password-label"), /This PDF is password protected$/);
    assert.equal(await text(".pdf-password .pdf-field-hint"), "The password is used on this device only, to open the file.");
    await typeInto(".pdf-password input", "nope");
    await clickText(".pdf-password button", "Unlock");
    await waitFor(async () => (await text(".pdf-password-wrong")) === "That password didn't open this PDF. Check it and try again.", "the wrong line");
    // The run's blocking line follows the form a render later: it reads "Reading the PDF…" at first.
    await waitFor(async () => (await reason()) === "That password didn't open this PDF. Check it and try again.", "the wrong password's reason");
    await typeInto(".pdf-password input", "open-sesame");
    await clickText(".pdf-password button", "Unlock");
    await waitFor(() => d.findElements(By.css(".pdf-image-tile")).then((t) => t.length === 12), "the unlocked grid");
    await clickText(".segmented-option", "Choose pages");
    await typeInto(".pdf-image-pages input", "12");
    await chooseQuality("Balanced");
    assert.equal(await runTool(), "done");
    const saved = await saveAll(1);
    // 300 x 400 points at 200 dpi.
    assert.deepEqual(identify(saved["locked-page-12.jpg"]), ["JPEG", "833", "1111"]);
  });

  test("a damaged PDF blocks with its sentence; a huge page warns and is capped at 16 megapixels", async () => {
    await open("pdf-to-png", [f.broken]);
    const sentence = "We couldn't read broken.pdf. Check that it is a PDF that opens on your device, then try again.";
    await waitFor(async () => (await reason()) === sentence, "the unreadable reason");
    assert.equal(await text(".pdf-image-editor .card-warning"), sentence);

    await open("pdf-to-jpg", [f.poster]);
    await waitFor(async () => (await text(".pdf-image-warning")) ===
      "This page is large, so it is rendered at up to 147 dpi, your browser's limit (about 16 megapixels per image).", "the large-page warning");
    assert.equal(await runTool(), "done");
    const saved = await saveAll(1);
    const [, w, h] = identify(saved["poster-page-1.jpg"]);
    assert.ok(Number(w) * Number(h) <= 16777216 && Number(w) >= 4090 && w === h, `${w} x ${h}`);
  });

  test("Image to PDF: HEIC, JPEG, PNG and WEBP in the chosen order on A4 pages, the upright JPEG and the PNG byte for byte", async () => {
    await open("image-to-pdf", [f.photo, f.heic, f.clear, f.webp]);
    await waitFor(() => d.findElements(By.css(".image-to-pdf-item")).then((r) => r.length === 4), "the page order");
    const handle = (name) => d.findElement(By.xpath(`//button[contains(@class,'image-to-pdf-handle')][contains(@aria-label, ': ${name}.')]`));
    // webp to the front with End/Home, heic one down with the arrow button: pic.webp, photo.jpg, clear.png, phone.heic.
    await (await handle("pic.webp")).sendKeys(Key.HOME);
    await waitFor(async () => (await (await handle("pic.webp")).getAttribute("aria-label")).startsWith("Page 1: pic.webp."), "webp first");
    assert.equal(await d.executeScript(`return document.activeElement?.getAttribute("aria-label")`),
      "Page 1: pic.webp. Use the up and down arrow keys to move it.");
    await d.findElement(By.css("button[aria-label='Move phone.heic down']")).click();
    await d.findElement(By.css("button[aria-label='Move phone.heic down']")).click();
    const names = () => d.executeScript(`return [...document.querySelectorAll(".image-to-pdf-name")].map((e) => e.textContent)`);
    await waitFor(async () => JSON.stringify(await names()) === JSON.stringify(["pic.webp", "photo.jpg", "clear.png", "phone.heic"]), "the new order");
    assert.equal(await d.findElement(By.css("button[aria-label='Move phone.heic down']")).isEnabled(), false);
    await waitFor(() => d.executeScript(`return document.querySelectorAll(".image-to-pdf-thumb img").length >= 3`), "thumbnails");
    await saveScreenshot(d, "image-to-pdf-order");
    assert.equal(await runTool(), "done");
    const saved = await saveAll(1);
    assert.deepEqual(Object.keys(saved), ["pic.pdf"]);
    const file = saved["pic.pdf"];
    tool("qpdf", "--check", file);
    assert.match(tool("qpdf", "--show-encryption", file), /File is not encrypted/);
    const info = tool("pdfinfo", file);
    assert.match(info, /^Creator:\s+Vorn Image to PDF$/m);
    assert.match(info, /^Producer:\s+Vorn \(https?:\/\/\S+\)$/m);
    // Wide pictures on landscape A4, the tall PNG on portrait A4.
    near(pageSizes(file).flat(), [841.89, 595.28, 841.89, 595.28, 595.28, 841.89, 841.89, 595.28], 0.01, "page sizes");
    assert.deepEqual(embeddedImages(file).map(({ page, width, height, enc, masked }) => [page, width, height, enc, masked]), [
      [1, 800, 600, "jpeg", false],
      [2, 1200, 900, "jpeg", false],
      [3, 300, 400, "image", true],
      [4, 800, 600, "jpeg", false],
    ]);
    // The photo's bytes are the stream's bytes.
    const raw = path.join(dir, "raw");
    tool("pdfimages", "-j", "-f", "2", "-l", "2", file, raw);
    assert.ok(readFileSync(`${raw}-000.jpg`).equals(readFileSync(f.photo)), "the JPEG is embedded unchanged");
    // 1200 x 900 inside 18-point margins on 841.89 x 595.28: 745.71 x 559.28, centred.
    near(drawnBox(file, 2), [48.09, 18, 745.71, 559.28], 1.5, "the photo's box");
    // 300 x 400 on portrait A4: bound by the width, 559.28 x 745.71, centred; its clear half is white.
    const [x, y, w, h] = drawnBox(file, 3);
    near([x, y, h], [18, 48.09, 745.71], 1.5, "the PNG's box");
    assert.ok(w > 270 && w < 290, `the PNG's opaque half is about half of 559 points wide: ${w}`);
  });

  test("Image to PDF with a password at Balanced, fit to image: AES-256 that qpdf opens with it", async () => {
    await open("image-to-pdf", [f.clear, f.photo]);
    await chooseQuality("Balanced");
    await clickText(".segmented-option", "Fit to image");
    await waitFor(async () => (await d.findElements(By.xpath(`//span[text()='Orientation']`))).length === 0, "orientation hidden");
    await clickText(".segmented-option", "None");
    await d.findElement(By.css(".image-to-pdf-protect summary")).click();
    await d.findElement(By.css(".image-to-pdf-protect input[type=password]")).sendKeys("correct horse");
    assert.equal(await text(".image-to-pdf-protect .pdf-field-hint"),
      "Anyone opening the PDF will need this password (AES-256). Keep it safe: it can't be recovered.");
    assert.equal(await runTool(), "done");
    const saved = await saveAll(1);
    const file = saved["clear.pdf"];
    const encryption = tool("qpdf", "--password=correct horse", "--show-encryption", file);
    assert.match(encryption, /^R = 6$/m);
    assert.match(encryption, /stream encryption method: AESv3/);
    const refused = run.bind(null, "qpdf", "--check", file);
    assert.throws(refused, /invalid password/i);
    const open_ = path.join(dir, "decrypted.pdf");
    tool("qpdf", "--password=correct horse", "--decrypt", file, open_);
    tool("qpdf", "--check", open_);
    // Fitted pages: 300 x 400 → 631.4175 x 841.89; 1200 x 900 → 841.89 x 631.4175.
    near(pageSizes(open_).flat(), [631.42, 841.89, 841.89, 631.42], 0.01, "fitted page sizes");
    // At Balanced the see-through PNG is flattened on white and stored as JPEG.
    assert.deepEqual(embeddedImages(open_).map(({ enc, masked }) => [enc, masked]), [["jpeg", false], ["jpeg", false]]);
  });

  test("cut pictures end the run with the damaged-image sentence instead of a broken page", async () => {
    for (const [file, name] of [[f.cutPng, "cut.png"], [f.cutJpg, "cut.jpg"]]) {
      await open("image-to-pdf", [f.photo, file]);
      assert.equal(await runTool(), "error");
      assert.equal(await text(".error-message"), `We couldn't read ${name}. It is damaged or incomplete.`);
    }
    assert.ok(requests().every((r) => r.defaultPath !== "photo.pdf"), "nothing was offered for saving");
  });
});
