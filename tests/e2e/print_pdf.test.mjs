// Print PDF in the real executable: chosen pages go through the host's print path (scripted in
// test builds: printed into a PDF file) and come back as a PDF of exactly those pages.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, readFile, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { By, Key, saveScreenshot, startVorn, waitFor, waitForInterface } from "./harness.mjs";
import { makePdf, miscountedPagesPdf, misreadPdfs } from "./pdf-fixtures.mjs";
import { imageCount, pageCount, printedFile } from "./printed.mjs";

const run = (cmd, ...args) => execFileSync(cmd, args, { encoding: "utf8" });

describe("Print PDF", () => {
  let vorn;
  let d;
  let dir;
  let script;
  let prints = 0;
  const f = {};
  const answer = (list) => writeFile(path.join(script, "answers.json"), JSON.stringify(list));
  const text = (css) => d.executeScript(`return document.querySelector(arguments[0])?.textContent.trim() ?? null`, css);
  const state = () => d.executeScript(`return document.querySelector(".tool-widget")?.dataset.state ?? null`);
  const openTool = async () => {
    await d.executeScript(`window.__stale = true; location.hash = "#/utilities/print-pdf/"; location.reload();`);
    await waitFor(() => d.executeScript(`return !window.__stale && document.readyState === "complete"`).catch(() => false), "the reload");
    await waitForInterface(d);
    await waitFor(async () => (await state()) === "idle", "Print PDF idle");
  };
  const pick = async (file) => {
    await d.findElement(By.css(".tool-drop input[type=file]")).sendKeys(file);
    await waitFor(async () => (await state()) === "ready", "ready");
  };
  const choosePages = async (range) => {
    for (const e of await d.findElements(By.css(".print-editor [role=radio]"))) {
      if ((await e.getText()).trim() === "Choose pages") await e.click();
    }
    const field = await d.findElement(By.css(".print-editor input[type=text]"));
    // Keys rather than clear(): the field is React's, and it must see the emptying as input.
    await field.sendKeys(Key.chord(Key.CONTROL, "a"), Key.BACK_SPACE);
    await field.sendKeys(range);
  };
  const printAndSave = async (target) => {
    await answer([target]);
    await waitFor(async () => (await text(".run-blocked")) === null, "the run to be allowed");
    await d.findElement(By.css(".run-button")).click();
    const printed = await printedFile(script, prints++);
    await waitFor(async () => (await state()) === "done", "the results", 60000);
    await d.findElement(By.css(".results-actions .card-button")).click();
    await waitFor(() => existsSync(target), "the saved file", 20000);
    return printed;
  };
  const saveRequests = async () => (await readFile(path.join(script, "requests.jsonl"), "utf8"))
    .trim().split("\n").map((l) => JSON.parse(l)).filter((r) => r.kind === "save");
  const pageTexts = (file) => run("pdftotext", file, "-").split("\f").map((t) => t.trim()).filter(Boolean);

  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), "vorn-print-"));
    script = path.join(dir, "script");
    await mkdir(script);
    await answer([]);
    f.six = path.join(dir, "six.pdf");
    await writeFile(f.six, await makePdf({ pages: 6, label: "Six" }));
    f.owner = path.join(dir, "owner-only.pdf");
    run("qpdf", "--encrypt", "", "owner-secret", "256", "--modify=none", "--", f.six, f.owner);
    f.many = path.join(dir, "many.pdf");
    await writeFile(f.many, await makePdf({ pages: 201, label: "Many" }));
    vorn = await startVorn({ dialogs: script });
    d = vorn.driver;
    await d.executeScript(`localStorage.setItem("vorn_desktop_prefs_v1", JSON.stringify({ analytics: "off" }))`);
  });
  after(async () => { await vorn?.quit(); });

  test("a page range prints those pages and returns a PDF of exactly them", async () => {
    await openTool();
    await pick(f.six);
    await waitFor(async () => (await text(".print-status")) === "6 pages", "the page count");
    await choosePages("2-3, 5");
    await waitFor(async () => (await text(".print-status")) === "6 pages, 3 selected", "the selection");
    await saveScreenshot(d, "print-pdf-range");
    const target = path.join(dir, "range-out.pdf");
    const printed = await printAndSave(target);
    assert.equal(pageCount(printed), 3, "three sheets printed");
    assert.equal(imageCount(printed), 3, "each sheet is the page's picture");
    assert.deepEqual(pageTexts(printed), [], "the sheets hold pictures, not the window");
    assert.equal((await saveRequests()).at(-1).defaultPath, "six-pages-2-3_5.pdf");
    assert.deepEqual(pageTexts(target), ["Six page 2", "Six page 3", "Six page 5"]);
  });

  test("all pages print and return the chosen file itself", async () => {
    await openTool();
    await pick(f.six);
    await waitFor(async () => (await text(".print-status")) === "6 pages", "the page count");
    const target = path.join(dir, "all-out.pdf");
    const printed = await printAndSave(target);
    assert.equal(pageCount(printed), 6);
    assert.equal((await saveRequests()).at(-1).defaultPath, "six.pdf");
    assert.deepEqual(await readFile(target), await readFile(f.six));
  });

  test("chosen pages of a file locked only by an owner password come back as exactly those pages", async () => {
    await openTool();
    await pick(f.owner);
    await waitFor(async () => (await text(".print-status")) === "6 pages", "the page count without a password");
    await choosePages("1 3");
    const target = path.join(dir, "owner-out.pdf");
    const printed = await printAndSave(target);
    assert.equal(pageCount(printed), 2);
    assert.equal((await saveRequests()).at(-1).defaultPath, "owner-only-pages-1_3.pdf");
    assert.deepEqual(pageTexts(target), ["Six page 1", "Six page 3"]);
    assert.match(run("qpdf", "--show-encryption", target), /File is not encrypted/);
  });

  test("a page tree the readers disagree on, a looping one, a mis-sized key: refused before printing", async () => {
    for (const [name, bytes] of await misreadPdfs(dir)) {
      const file = path.join(dir, name);
      await writeFile(file, bytes);
      await openTool();
      await pick(file);
      await waitFor(async () => ![null, "Reading the PDF…"].includes(await text(".print-status")), `${name}: the file read`);
      assert.deepEqual([await text(".print-status"), await text(".run-blocked")],
        ["This file couldn't be read as a PDF. Pick another file.", "This file couldn't be read as a PDF. Pick another file."], name);
    }
  });

  test("a page tree whose node counts are wrong: no sheets and no file unless the file holds the printed pages", async () => {
    // pdf.js draws pages 1-7, 7, 8-11 of it; the file holds pages 1-12.
    const file = path.join(dir, "miscounted.pdf");
    await writeFile(file, miscountedPagesPdf());
    const printRequests = async () => (await readFile(path.join(script, "requests.jsonl"), "utf8").catch(() => "")).split("\n").filter((l) => l.includes('"print"')).length;
    const refused = [];
    for (const range of [null, "8"]) {
      await openTool();
      await pick(file);
      await waitFor(async () => (await text(".print-status")) === "12 pages", "the page count");
      if (range) await choosePages(range);
      await waitFor(async () => (await text(".run-blocked")) === null, "the run to be allowed");
      const before = await printRequests();
      await d.findElement(By.css(".run-button")).click();
      await waitFor(async () => ["done", "error"].includes(await state()), "the run's end", 60000);
      refused.push({ range, state: await state(), message: await text(".error-message"), prints: (await printRequests()) - before });
    }
    const unreadable = "We couldn't read miscounted.pdf. Check that it is a PDF that opens on your device, then try again.";
    assert.deepEqual(refused, [null, "8"].map((range) => ({ range, state: "error", message: unreadable, prints: 0 })));

    // Pages 1-3 are the same pages in both: printed, and handed back.
    await openTool();
    await pick(file);
    await waitFor(async () => (await text(".print-status")) === "12 pages", "the page count");
    await choosePages("1-3");
    const target = path.join(dir, "miscounted-out.pdf");
    const printed = await printAndSave(target);
    assert.equal(pageCount(printed), 3);
    assert.deepEqual(pageTexts(target), ["Page 1", "Page 2", "Page 3"]);
  });

  test("more than 200 pages are refused with the sentence; a range of them prints", async () => {
    await openTool();
    await pick(f.many);
    const sentence = "That's 201 pages, more than the web tool can prepare for printing at once. Print up to 200 pages at a time by choosing a page range.";
    await waitFor(async () => (await text(".run-blocked")) === sentence, "the too-many-pages reason");
    await choosePages("200-201");
    await waitFor(async () => (await text(".run-blocked")) === null, "the range allowed");
    const target = path.join(dir, "many-out.pdf");
    const printed = await printAndSave(target);
    assert.equal(pageCount(printed), 2);
    assert.deepEqual(pageTexts(target), ["Many page 200", "Many page 201"]);
  });
});
