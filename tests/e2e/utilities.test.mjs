// Base64 Encoder/Decoder and ASCII Converter in the real executable: files picked and text typed
// on the tool page, options set in the editors, results saved through the host's dialogs and
// compared with coreutils' base64 and with a golden table of ASCII art.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdir, mkdtemp, readFile, writeFile } from "node:fs/promises";
import { existsSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { deflateSync } from "node:zlib";
import { after, before, describe, test } from "node:test";

import { By, Key, clickByText, saveScreenshot, sleep, startVorn, waitFor, waitForInterface } from "./harness.mjs";
import { makePdf } from "./pdf-fixtures.mjs";

const coreutils = (file, ...args) => execFileSync("base64", [...args, file], { encoding: "latin1" });
const basencUrl = (file) => execFileSync("basenc", ["--base64url", "-w0", file], { encoding: "latin1" }).replace(/=+$/, "");

const UTF8_TEXT = "ASCII é ß — € ✓ 漢字 😀 𝄞 end\n\ttabbed line\n";

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (bytes) => {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
const chunk = (type, data) => {
  const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
  const out = Buffer.alloc(body.length + 8);
  out.writeUInt32BE(data.length, 0);
  body.copy(out, 4);
  out.writeUInt32BE(crc32(body), body.length + 4);
  return out;
};

/**
 * An 8-bit gray PNG of `bands` vertical bands from black to white, written here with only the
 * chunks it needs: no gamma or colour chunks, so the web view reads the values as they are.
 */
function grayBandsPng(width, height, bands) {
  const row = Buffer.alloc(width + 1);
  for (let x = 0; x < width; x++) row[x + 1] = Math.round((255 * Math.floor((x * bands) / width)) / (bands - 1));
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 0, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(Buffer.concat(Array(height).fill(row)))),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

describe("the text utilities in the real executable", () => {
  let vorn;
  let d;
  let dir;
  let saves = 0;
  const f = {};

  const state = () => d.executeScript(`return document.querySelector(".tool-widget")?.dataset.state ?? null`);
  const waitState = (s, ms) => waitFor(async () => (await state()) === s, `state ${s}`, ms);
  const answer = (list) => writeFile(path.join(vorn.dialogs, "answers.json"), JSON.stringify(list));
  const clickText = (css, label) => clickByText(d, css, label);
  const openTool = async (slug) => {
    await d.executeScript(`window.__stale = true; location.hash = arguments[0]; location.reload();`, `#/utilities/${slug}/`);
    await waitFor(() => d.executeScript(`return !window.__stale && document.readyState === "complete"`).catch(() => false), "the reload");
    await waitForInterface(d);
    await waitFor(async () => (await state()) === "idle" &&
      (await d.executeScript(`return document.querySelector(".tool-page[data-tool]")?.dataset.tool`)) === slug, `${slug} idle`);
  };
  const pick = async (file) => {
    await d.findElement(By.css(".tool-drop input[type=file]")).sendKeys(file);
    await waitState("ready");
  };
  const typeText = async (text) => {
    const area = await d.findElement(By.css(".text-entry textarea"));
    await area.sendKeys(text);
  };
  const runTool = async () => {
    await waitFor(() => d.executeScript(`const b = document.querySelector(".run-button"); return b && !b.disabled`), "an enabled run button");
    await d.findElement(By.css(".run-button")).click();
    return waitFor(async () => ["done", "error"].includes(await state()) && (await state()), "the run's end", 60000);
  };
  const resultText = () => d.executeScript(`return document.querySelector(".text-result-area")?.value ?? null`);
  const resultName = () => d.executeScript(`return document.querySelector(".download-row-name")?.textContent ?? null`);
  const errorText = () => d.executeScript(`return document.querySelector(".error-panel")?.textContent ?? null`);
  /** Saves the one result through the save dialog; returns its path. */
  const saveResult = async () => {
    const folder = path.join(dir, `save-${++saves}`);
    await mkdir(folder);
    const target = path.join(folder, await resultName());
    await answer([target]);
    await clickText(".results-actions button", "Download");
    await waitFor(() => existsSync(target), `the saved ${path.basename(target)}`, 20000);
    return target;
  };

  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), "vorn-utilities-"));
    const inputs = path.join(dir, "inputs");
    await mkdir(inputs);
    f.text = path.join(inputs, "widths.txt");
    await writeFile(f.text, UTF8_TEXT);
    f.png = path.join(inputs, "photo.png");
    execFileSync("/usr/bin/convert", ["-seed", "4", "-size", "64x48", "plasma:", "-strip", `PNG24:${f.png}`]);
    f.pdf = path.join(inputs, "paper.pdf");
    await writeFile(f.pdf, await makePdf({ pages: 2 }));
    f.zip = path.join(inputs, "bundle.zip");
    execFileSync("python3", ["-c", "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z: z.writestr('a.txt', 'hello ' * 100)", f.zip]);
    f.bin = path.join(inputs, "noise.bin");
    await writeFile(f.bin, randomBytes(70_001));
    f.bands = path.join(inputs, "bands.png");
    await writeFile(f.bands, grayBandsPng(80, 40, 10));
    f.photo = path.join(inputs, "wide.png");
    execFileSync("/usr/bin/convert", ["-size", "4000x3000", "gradient:white-black", "-strip", `PNG24:${f.photo}`]);
    vorn = await startVorn();
    d = vorn.driver;
    await d.executeScript(`localStorage.setItem("vorn_desktop_prefs_v1", JSON.stringify({ analytics: "off" }))`);
  });
  after(async () => { await vorn?.quit(); });

  test("files encode exactly as coreutils does, and the saved Base64 decodes back with the file's extension", async () => {
    assert.equal(await d.executeScript(`return typeof Uint8Array.prototype.toBase64`), "function", "the web view's own codec is the one used");
    const table = [
      [f.text, "widths-base64-decoded.txt"],
      [f.png, "photo-base64-decoded.png"],
      [f.pdf, "paper-base64-decoded.pdf"],
      [f.zip, "bundle-base64-decoded.zip"],
      [f.bin, "noise-base64-decoded.bin"],
    ];
    for (const [input, decodedName] of table) {
      await openTool("base64-encoder-decoder");
      await pick(input);
      assert.equal(await runTool(), "done");
      const stem = path.basename(input, path.extname(input));
      assert.equal(await resultName(), `${stem}-base64.txt`);
      const expected = coreutils(input, "-w0");
      assert.equal(await resultText(), expected, `${stem}: the shown text`);
      const encoded = await saveResult();
      assert.equal(await readFile(encoded, "latin1"), expected, `${stem}: the saved text`);

      await openTool("base64-encoder-decoder");
      await pick(encoded);
      await clickText(".segmented-option", "Decode");
      assert.equal(await runTool(), "done");
      assert.equal(await resultName(), decodedName);
      const decoded = await saveResult();
      assert.deepEqual(await readFile(decoded), await readFile(input), `${stem}: byte for byte`);
    }
  });

  test("wrapped lines, URL-safe letters and a data URL of a file", async () => {
    const cases = [
      [["Line breaks every 76 characters"], coreutils(f.bin, "-w76").replace(/\n$/, "")],
      [["URL-safe (- and _, no padding)"], basencUrl(f.bin)],
    ];
    for (const [boxes, expected] of cases) {
      await openTool("base64-encoder-decoder");
      await pick(f.bin);
      for (const box of boxes) await clickText(".utilities-checkbox-label", box);
      assert.equal(await runTool(), "done");
      assert.equal(await resultText(), expected, boxes.join());
    }
    await openTool("base64-encoder-decoder");
    await pick(f.png);
    await clickText(".segmented-option", "Data URL");
    await clickText(".utilities-checkbox-label", "URL-safe (- and _, no padding)");
    assert.equal(await runTool(), "done");
    const png = await readFile(f.png);
    const urlSafe = png.toString("base64url");
    assert.equal(await resultText(), `data:image/png;base64,${urlSafe}`);
  });

  test("typed text: UTF-8 both ways, the looks-like-Base64 hint and a malformed string", async () => {
    await openTool("base64-encoder-decoder");
    const typed = "héllo wörld € 漢字";
    await typeText(typed);
    assert.match(await d.findElement(By.css(".run-button")).getText(), /^Convert\s*→$/);
    assert.equal(await runTool(), "done");
    assert.equal(await resultName(), "base64.txt");
    assert.equal(await resultText(), Buffer.from(typed).toString("base64"));
    const recent = await d.executeScript(`return JSON.parse(localStorage.getItem("vorn_desktop_recent_v1") ?? "[]")`);
    assert.ok(recent.some((r) => r.tool === "base64-encoder-decoder"), "a run on typed text is recorded");

    await openTool("base64-encoder-decoder");
    await typeText(Buffer.from(typed).toString("base64"));
    await waitFor(() => d.executeScript(`return document.querySelector(".base64-hint")?.textContent`), "the hint");
    await saveScreenshot(d, "base64-hint");
    await clickText(".utilities-link-button", "Decode it instead");
    assert.equal(await runTool(), "done");
    assert.equal(await resultName(), "decoded.txt");
    assert.equal(await resultText(), typed);

    await openTool("base64-encoder-decoder");
    await clickText(".segmented-option", "Decode");
    await typeText("YWJjZ");
    assert.equal(await runTool(), "error");
    assert.match(await errorText(), /This isn't valid Base64\. Check that you pasted the whole string, or choose Encode to turn your text into Base64\./);
    await saveScreenshot(d, "base64-malformed");
  });

  // Ten bands from black to white, 8 px each; at these widths the sampling canvas is the picture itself.
  const RAMPS = {
    standard: [..." .:-=+*#%@"],
    detailed: [..." .'`^\",:;Il!i><~+_-?][}{1)(|\\/tfjrxnuvczXYUJCLQ0OZmwqpdbkhao*#MW&8%B@$"],
    blocks: [" ", "\u2591", "\u2592", "\u2593", "\u2588"],
  };
  const BAND_INDEX = { standard: [9, 8, 7, 6, 5, 4, 3, 2, 1, 0], detailed: [69, 61, 54, 46, 38, 31, 23, 15, 8, 0], blocks: [4, 4, 3, 3, 2, 2, 1, 1, 0, 0] };
  const golden = (charset, perBand, rows, invert = false) => {
    const chars = BAND_INDEX[charset].map((i) => RAMPS[charset][invert ? RAMPS[charset].length - 1 - i : i]);
    return `${chars.map((c) => c.repeat(perBand)).join("").replace(/ +$/, "")}\n`.repeat(rows);
  };

  test("ASCII art of a fixed picture for each character set and width, inverted, in the preview and the saved file", async () => {
    const preview = () => d.executeScript(`return document.querySelector(".ascii-preview-pane")?.textContent ?? null`);
    const label = () => d.executeScript(`return document.querySelector(".ascii-preview-pane")?.getAttribute("aria-label")`);
    const size = () => d.executeScript(`return document.querySelector(".ascii-preview-size")?.textContent ?? null`);
    const widthField = () => d.findElement(By.css(".ascii-width-field"));
    const setWidth = async (value) => {
      const field = await widthField();
      await field.click();
      await field.sendKeys(Key.END, Key.BACK_SPACE, Key.BACK_SPACE, Key.BACK_SPACE, String(value));
    };

    await openTool("ascii-converter");
    await pick(f.bands);
    await waitFor(async () => (await size()) !== null, "the preview");
    assert.equal(await size(), "80 × 20 characters", "width 100 on 80 pixels gives 80 columns");
    assert.equal(await preview(), golden("standard", 8, 20));

    const table = [
      [20, "standard", 2, 5], [40, "standard", 4, 10], [300, "standard", 8, 20],
      [20, "detailed", 2, 5], [40, "detailed", 4, 10],
      [20, "blocks", 2, 5], [80, "blocks", 8, 20],
    ];
    const labels = { standard: "Standard", detailed: "Detailed", blocks: "Blocks" };
    for (const [width, charset, perBand, rows] of table) {
      await setWidth(width);
      await clickText(".segmented-option", labels[charset]);
      const want = golden(charset, perBand, rows);
      await waitFor(async () => (await preview()) === want, `the ${charset} preview at ${width}`, 10000).catch(async (e) => {
        console.log(JSON.stringify({ want, got: await preview(), field: await (await widthField()).getAttribute("value"), size: await size() }));
        throw e;
      });
      assert.equal(await label(), `ASCII art preview, ${Math.min(width, 80)} by ${rows} characters`);
    }

    await setWidth(20);
    await clickText(".segmented-option", "Standard");
    await clickText(".utilities-checkbox-label", "Invert (light characters on a dark background)");
    const inverted = golden("standard", 2, 5, true);
    await waitFor(async () => (await preview()) === inverted, "the inverted preview", 10000);
    const colours = await d.executeScript(`const s = getComputedStyle(document.querySelector(".ascii-preview-pane")); return [s.color, s.backgroundColor]`);
    assert.equal(colours[0], "rgb(255, 255, 255)", "white text when inverted");
    await saveScreenshot(d, "ascii-preview-inverted");

    // A number out of range stays a draft until the field is left; then it is clamped.
    await setWidth(15);
    await sleep(200);
    assert.equal(await (await widthField()).getAttribute("value"), "15");
    assert.equal(await size(), "20 × 5 characters");
    await (await widthField()).sendKeys(Key.TAB);
    await waitFor(async () => (await (await widthField()).getAttribute("value")) === "20", "the clamped width");

    assert.equal(await runTool(), "done");
    assert.equal(await resultName(), "bands.txt");
    assert.equal(await resultText(), inverted);
    const saved = await saveResult();
    assert.equal(await readFile(saved, "utf8"), inverted);
  });

  test("a cut picture blocks ASCII art with the damaged-image sentence", async () => {
    const cut = path.join(dir, "cut.png");
    const whole = await readFile(f.bands);
    await writeFile(cut, whole.subarray(0, Math.floor(whole.length / 2)));
    await openTool("ascii-converter");
    await pick(cut);
    const blocked = () => d.executeScript(`return document.querySelector(".run-blocked")?.textContent.trim() ?? null`);
    await waitFor(async () => (await blocked())?.startsWith("We couldn't read cut.png."), "the damaged-image reason");
    assert.equal(await d.executeScript(`return document.querySelector(".run-button")?.disabled`), true);
  });

  test("a large photo is previewed from its 1200 px working copy", async () => {
    await openTool("ascii-converter");
    await pick(f.photo);
    await waitFor(() => d.executeScript(`return document.querySelector(".ascii-preview-size")?.textContent`), "the grid size", 20000);
    assert.equal(await d.executeScript(`return document.querySelector(".ascii-preview-size").textContent`), "100 × 38 characters");
    const art = await d.executeScript(`return document.querySelector(".ascii-preview-pane").textContent`);
    const lines = art.split("\n");
    assert.equal(lines.length, 39, "38 lines and the final line feed");
    assert.equal(lines[0], "", "the white top is blank");
    assert.equal(lines[37], "@".repeat(100), "the black bottom is the darkest character");
    await saveScreenshot(d, "ascii-large-photo");
    assert.equal(await runTool(), "done");
    assert.equal(await resultText(), art);
  });
});
