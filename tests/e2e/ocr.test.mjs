// Text recognition end to end: the real executable, the account and conversion stand-ins. Photos
// are sent for recognition; a PDF's text pages are read here and only its scanned pages are sent.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, readFile, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";

import { By, saveScreenshot, startVorn, waitFor } from "./harness.mjs";
import { signInThroughScreens, startServices } from "./services.mjs";

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../web");
const { PDFDocument, StandardFonts } = createRequire(path.join(webDir, "package.json"))("@cantoo/pdf-lib");

const CAUTION = "OCR can misread a character or skip a line, so compare the text with the original, especially names and numbers.";
// The stand-in's page n, laid out: two fragments of one row, then the next row; its junk line goes.
const scanned = (n) => `Scanned page ${n}, line one\nsecond line`;
const TEXT_LINES = (n) => [`Typed page ${n} of the report`, `with enough words to count as text`];

/** A PDF whose pages are text (a text layer) or scans (one picture, no text), by the letters of `kinds`. */
async function mixedPdf(kinds, png) {
  const doc = await PDFDocument.create({ updateMetadata: false });
  const font = await doc.embedFont(StandardFonts.Helvetica);
  const image = await doc.embedPng(png);
  [...kinds].forEach((kind, i) => {
    const page = doc.addPage([400, 500]);
    if (kind === "t") TEXT_LINES(i + 1).forEach((line, j) => page.drawText(line, { x: 30, y: 440 - j * 24, size: 14, font }));
    else page.drawImage(image, { x: 0, y: 0, width: 400, height: 500 });
  });
  return Buffer.from(await doc.save());
}

const words = (text) => text.split(/\s+/).filter(Boolean);

describe("text recognition", () => {
  let services, vorn, d, dir;
  const f = {};
  const state = () => d.executeScript(`return document.querySelector(".tool-widget")?.dataset.state ?? null`);
  const waitState = (s, ms) => waitFor(async () => (await state()) === s, `state ${s}`, ms);
  const text = (css) => d.executeScript(`return document.querySelector(arguments[0])?.textContent.trim() ?? null`, css);
  const resultText = () => d.executeScript(`return document.querySelector(".text-result-area")?.value ?? null`);
  const click = async (css, label) => {
    for (const e of await d.findElements(By.css(css))) {
      if (label === undefined || (await e.getText()).trim() === label) return e.click();
    }
    throw new Error(`nothing matches ${css} ${label ?? ""}`);
  };
  const uploads = async () => (await services.converter.log()).filter((r) => r.path.startsWith("/convert"));
  const tokenRequests = async () => (await services.account.log()).filter((r) => r.path === "/billing/desktop/tokens");
  const answerDialogs = (list) => writeFile(path.join(vorn.dialogs, "answers.json"), JSON.stringify(list));

  const openTool = async (hash) => {
    await d.executeScript(`location.hash = arguments[0]`, hash);
    await waitFor(async () => (await state()) !== null && (await d.executeScript(`return location.hash`)) === hash, hash);
    if ((await state()) !== "idle") {
      await click(".tool-widget button", "Start over");
      await waitState("idle");
    }
  };
  const choose = async (name) => {
    await d.findElement(By.css(".tool-drop input[type=file]")).sendKeys(f[name]);
    await waitState("ready");
  };
  const photo = async (name) => {
    await openTool("#/smart-scan/extract-text-ocr/");
    await choose(name);
  };
  const pdf = async (name) => {
    await openTool("#/conversion/pdf-to-txt-ocr/");
    await choose(name);
    await waitFor(async () => /pages?\. Text pages are read directly/.test((await text(".tool-widget")) ?? ""), "the PDF read here");
  };
  const run = () => click(".run-button");
  const fresh = async () => {
    await services.converter.reset();
    await services.account.reset();
  };
  const failure = async () => {
    await waitState("error", 20000);
    return text(".error-message");
  };
  const saveResult = async (name) => {
    const folder = await mkdtemp(path.join(dir, "out-"));
    const target = path.join(folder, name);
    await answerDialogs([target]);
    await click(".results-actions button", "Download");
    await waitFor(() => existsSync(target), `the saved ${name}`, 20000);
    return readFile(target, "utf8");
  };

  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), "vorn-ocr-"));
    const inputs = path.join(dir, "in");
    await mkdir(inputs);
    const at = (name) => (f[name] = path.join(inputs, name));
    execFileSync("convert", ["-size", "640x480", "xc:white", "-fill", "black", "-draw", "rectangle 40,40 600,80", at("photo.jpg")]);
    execFileSync("convert", ["-size", "200x250", "xc:#dddddd", "-fill", "black", "-draw", "rectangle 20,20 180,40", at("page.png")]);
    // ImageMagick's policy here forbids writing PDF: the scan is a one-picture page of pdf-lib's.
    const png = await readFile(f["page.png"]);
    await writeFile(at("scan.pdf"), await mixedPdf("s", png));
    await writeFile(at("mixed.pdf"), await mixedPdf("tsts", png));
    await writeFile(at("typed.pdf"), await mixedPdf("tt", png));
    await writeFile(at("thirty.pdf"), await mixedPdf("ttts".repeat(7) + "tt", png));
    services = await startServices();
    vorn = await startVorn({ args: services.args, signedIn: false });
    d = vorn.driver;
    await signInThroughScreens(d, By);
  });
  after(async () => {
    await vorn?.quit();
    services?.stop();
  });

  test("a photo becomes a text file of the recognised lines in reading order, with the caution", async () => {
    await fresh();
    await photo("photo.jpg");
    await run();
    await waitState("done", 30000);
    await saveScreenshot(d, "ocr-photo");
    // Extract Text reflows a paragraph's lines.
    assert.equal(await resultText(), "Scanned page 1, line one second line");
    assert.equal(await text(".results-notes"), `Text in English. ${CAUTION}`);
    const sent = await uploads();
    assert.deepEqual(sent.map((r) => [r.path, r.form]), [["/convert/ocr", { files: [["file", "photo.jpg", sent[0].form.files[0][2]]], fields: {} }]]);
    assert.deepEqual((await tokenRequests()).map((r) => r.json), [{ count: 1, tool: "extract-text-ocr" }]);
    assert.equal(await saveResult("photo.txt"), "Scanned page 1, line one second line");
  });

  test("a scanned PDF sends only its scanned pages, listed", async () => {
    await fresh();
    await pdf("scan.pdf");
    await run();
    await waitState("done", 30000);
    // The file ends with a line feed, as the text shown does.
    assert.equal(await resultText(), `${scanned(1)}\n`);
    assert.deepEqual((await uploads()).map((r) => r.form.fields), [{ pages: "1" }]);

    await fresh();
    await pdf("mixed.pdf");
    await run();
    await waitState("done", 30000);
    assert.deepEqual((await uploads()).map((r) => [r.path, r.form.files[0][1], r.form.fields]), [["/convert/ocr", "mixed.pdf", { pages: "2,4" }]]);
    const expected = [TEXT_LINES(1).join("\n"), scanned(2), TEXT_LINES(3).join("\n"), scanned(4)]
      .map((t, i) => `--- Page ${i + 1} ---\n\n${t}`)
      .join("\n\n");
    assert.equal(await resultText(), `${expected}\n`);
    assert.equal(await text(".results-notes"), `Text in English. ${CAUTION}`);
    assert.equal(await saveResult("mixed.txt"), `${expected}\n`);
  });

  test("a PDF whose pages carry text is read here: nothing is sent, and its words are pdftotext's", async () => {
    await fresh();
    await pdf("typed.pdf");
    await run();
    await waitState("done", 30000);
    assert.deepEqual(await uploads(), []);
    assert.deepEqual(await tokenRequests(), []);
    const saved = await saveResult("typed.txt");
    const reference = execFileSync("pdftotext", ["-layout", f["typed.pdf"], "-"], { encoding: "utf8" });
    assert.deepEqual(words(saved.replace(/^--- Page \d+ ---$/gm, "")), words(reference));
  });

  test("the service's failures give sentences naming the file", async () => {
    const cases = [
      ["photo.jpg", 415, `We couldn't read "photo.jpg". It may be damaged, or not really an image.`],
      ["photo.jpg", { status: 524, body: { error: "A timeout occurred" } }, `"photo.jpg" took too long to read on the web. Please try again in a minute, or use the Vorn app.`],
      ["photo.jpg", { status: 200, body: { pages: [{ page: 1 }] } }, "Something went wrong on our side. Please try again."],
      ["scan.pdf", 422, `We couldn't read the scanned pages of "scan.pdf". It may be damaged, or have more than 30 scanned pages.`],
      ["scan.pdf", { status: 524, body: {} }, `"scan.pdf" took too long to convert on the web. Large scanned PDFs are the usual cause: split it into smaller parts with Split PDF and convert those.`],
    ];
    for (const [name, entry, message] of cases) {
      await fresh();
      await services.converter.script({ "/convert/ocr": [entry] });
      await (name.endsWith(".pdf") ? pdf : photo)(name);
      await run();
      assert.equal(await failure(), message, JSON.stringify(entry));
    }
  });

  test("a 30-page PDF with 7 scanned pages: the figures", async (t) => {
    await fresh();
    await pdf("thirty.pdf");
    const started = Date.now();
    await run();
    await waitState("done", 60000);
    const ms = Date.now() - started;
    const [sent] = await uploads();
    assert.equal(sent.form.fields.pages, "4,8,12,16,20,24,28");
    const result = await resultText();
    assert.equal((result.match(/^--- Page \d+ ---$/gm) ?? []).length, 30);
    t.diagnostic(`30 pages: 23 read here, 7 sent in one request, ${ms} ms from Convert to the result`);
    console.log(`[figures] 30 pages: 23 read here, 7 sent in one request, ${ms} ms from Convert to the result`);
  });
});
