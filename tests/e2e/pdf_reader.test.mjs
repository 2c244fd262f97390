// The PDF reader in the real executable: a 1,000-page file shows its first pages at once,
// zooming keeps the same place at the top, find steps through matches across pages, and Print
// sends every page through the host's print path (scripted in test builds: a printed PDF).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdir, mkdtemp, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";

import { By, Key, saveScreenshot, settled, sleep, startVorn, waitFor, waitForInterface } from "./harness.mjs";
import { indirectLengthRc4Pdf, makePdf } from "./pdf-fixtures.mjs";
import { imageCount, pageCount, printedFile } from "./printed.mjs";

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../web");
const { PDFDocument, StandardFonts } = createRequire(path.join(webDir, "package.json"))("@cantoo/pdf-lib");

/** `pages` pages saying "Big page <n>"; the pages in `needles` also say "A needle in the hay". */
async function bigPdf(pages, needles) {
  const doc = await PDFDocument.create({ updateMetadata: false });
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let n = 1; n <= pages; n++) {
    const page = doc.addPage([300, 400]);
    page.drawText(`Big page ${n}`, { x: 20, y: 360, size: 18, font });
    if (needles.includes(n)) page.drawText("A needle in the hay", { x: 20, y: 200, size: 14, font });
  }
  return Buffer.from(await doc.save());
}

/** `pages` pages, A4 (595 x 842) except every third page from page 2 on, which is Letter (612 x 792). */
async function mixedPdf(pages) {
  const doc = await PDFDocument.create({ updateMetadata: false });
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let n = 1; n <= pages; n++) {
    const letter = n % 3 === 2;
    const page = doc.addPage(letter ? [612, 792] : [595, 842]);
    page.drawText(`Mixed page ${n}`, { x: 40, y: page.getHeight() - 60, size: 24, font });
  }
  return Buffer.from(await doc.save());
}

describe("the PDF reader", () => {
  let vorn;
  let d;
  let dir;
  let script;
  const f = {};
  const state = () => d.executeScript(`return document.querySelector(".tool-widget")?.dataset.state ?? null`);
  const said = () => d.executeScript(`return document.querySelector(".vorn-pdf [role=status]")?.textContent ?? null`);
  const counter = () => d.executeScript(`return document.querySelector(".vorn-pdf-counter")?.textContent ?? null`);
  // The reader afresh on a reloaded page.
  const idleReader = async () => {
    await d.executeScript(`window.__stale = true; location.hash = "#/pdf-tools/pdf-reader/"; location.reload();`);
    await waitFor(() => d.executeScript(`return !window.__stale && document.readyState === "complete"`).catch(() => false), "the reload");
    await waitForInterface(d);
    await waitFor(async () => (await state()) === "idle", "the reader idle");
  };
  // `prepare`: a script run in the freshly loaded page before the file is picked.
  const open = async (file, prepare = "") => {
    await idleReader();
    if (prepare) await d.executeScript(prepare);
    const picked = Date.now();
    await d.findElement(By.css(".tool-drop input[type=file]")).sendKeys(file);
    await waitFor(() => d.executeScript(`return !!document.querySelector(".vorn-pdf-scroll")`), "the viewer", 60000);
    console.log(`${path.basename(file)}: the viewer showed ${Date.now() - picked} ms after the file was picked`);
  };
  const drawn = (page) => d.executeScript(
    `return !!document.querySelector('.vorn-pdf-page[data-page="' + arguments[0] + '"] canvas.vorn-pdf-canvas')`, page);
  // The page at the top of the view and how far into it the view starts.
  const topPlace = () => d.executeScript(`
    const el = document.querySelector(".vorn-pdf-scroll");
    const pages = [...el.querySelectorAll(".vorn-pdf-page")];
    const page = pages.filter((p) => p.offsetTop <= el.scrollTop).at(-1);
    return { page: Number(page.dataset.page), fraction: (el.scrollTop - page.offsetTop) / page.offsetHeight };`);

  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), "vorn-reader-"));
    script = path.join(dir, "script");
    await mkdir(script);
    await writeFile(path.join(script, "answers.json"), "[]");
    f.big = path.join(dir, "big.pdf");
    await writeFile(f.big, await bigPdf(1000, [3, 500, 998]));
    f.mixed = path.join(dir, "mixed.pdf");
    await writeFile(f.mixed, await mixedPdf(2000));
    f.twelve = path.join(dir, "twelve.pdf");
    await writeFile(f.twelve, await makePdf({ pages: 12, label: "Twelve" }));
    vorn = await startVorn({ dialogs: script });
    d = vorn.driver;
    await d.executeScript(`localStorage.setItem("vorn_desktop_prefs_v1", JSON.stringify({ analytics: "off" }))`);
  });
  after(async () => { await vorn?.quit(); });

  test("a 1,000-page file shows its first pages at once; zoom keeps the place; find steps across pages", async () => {
    await open(f.big);
    const started = Date.now();
    await waitFor(async () => (await drawn(1)) && (await drawn(2)), "the first pages drawn", 20000);
    const shownAfter = Date.now() - started;
    assert.equal(await d.executeScript(`return document.querySelector(".vorn-pdf-scroll").getAttribute("aria-label")`), "big.pdf, 1000 pages");
    const canvases = await d.executeScript(`return document.querySelectorAll("canvas.vorn-pdf-canvas").length`);
    assert.ok(canvases >= 2 && canvases <= 25, `${canvases} pages rendered`);
    await waitFor(() => d.executeScript(
      `return document.querySelector('.vorn-pdf-page[data-page="1"] .textLayer')?.textContent.includes("Big page 1") ?? false`), "page 1's text");
    await saveScreenshot(d, "pdf-reader-open");
    console.log(`the first pages were drawn ${shownAfter} ms after the viewer showed`);

    // Zoom in from fit with the view part-way into page 5.
    await d.executeScript(`const el = document.querySelector(".vorn-pdf-scroll");
      const p = el.querySelector('.vorn-pdf-page[data-page="5"]'); el.scrollTop = p.offsetTop + 0.3 * p.offsetHeight;`);
    const before = await settled(topPlace, "the place in page 5");
    assert.equal(before.page, 5);
    const zoomLabel = () => d.findElement(By.css(".vorn-pdf-zoom")).getText();
    const fitLabel = await zoomLabel();
    await d.findElement(By.css("[aria-label='Zoom in']")).click();
    await waitFor(async () => (await zoomLabel()) !== fitLabel, "the new zoom");
    const afterZoom = await settled(topPlace, "the place after the zoom");
    assert.equal(afterZoom.page, 5, "the same page at the top");
    assert.ok(Math.abs(afterZoom.fraction - before.fraction) < 0.01, `${afterZoom.fraction} vs ${before.fraction}`);
    await waitFor(() => d.executeScript(
      `return document.querySelector('.vorn-pdf-page[data-page="5"] .textLayer')?.textContent.includes("Big page 5") ?? false`), "page 5's text");

    // Find: Ctrl+F in the viewer, a query in another case with two spaces.
    await d.findElement(By.css(".vorn-pdf-scroll")).click();
    await d.findElement(By.css(".vorn-pdf-scroll")).sendKeys(Key.chord(Key.CONTROL, "f"));
    await waitFor(() => d.executeScript(`return document.activeElement?.placeholder === "Search for a word or phrase"`), "the search field");
    await d.switchTo().activeElement().sendKeys("Needle  IN");
    await waitFor(async () => (await said()) === "3 matches for Needle  IN.", "the announcement", 60000);
    // The current page was 5, so the first match shown is the one on page 500.
    assert.equal(await counter(), "2/3");
    const current = () => d.executeScript(`
      const mark = document.querySelector("mark.vorn-hl-cur");
      if (!mark) return null;
      const el = document.querySelector(".vorn-pdf-scroll").getBoundingClientRect();
      const r = mark.getBoundingClientRect();
      return { page: Number(mark.closest(".vorn-pdf-page").dataset.page), text: mark.textContent,
               offCentre: Math.abs(r.top + r.height / 2 - (el.top + el.height / 2)) };`);
    await waitFor(async () => (await current())?.page === 500, "the match on page 500 shown");
    const shown = await current();
    assert.equal(shown.text, "needle in");
    assert.ok(shown.offCentre < 30, `the match is ${shown.offCentre} px off the view's centre`);
    await saveScreenshot(d, "pdf-reader-find");

    const field = () => d.switchTo().activeElement();
    const steps = [[Key.ENTER, "Match 3 of 3, page 998.", "3/3", 998], [Key.ENTER, "Match 1 of 3, page 3.", "1/3", 3],
      [Key.chord(Key.SHIFT, Key.ENTER), "Match 3 of 3, page 998.", "3/3", 998]];
    for (const [key, line, count, page] of steps) {
      await (await field()).sendKeys(key);
      await waitFor(async () => (await said()) === line, line);
      assert.equal(await counter(), count);
      await waitFor(async () => (await current())?.page === page, `the match on page ${page} shown`);
    }
    await (await field()).sendKeys(Key.ESCAPE);
    await waitFor(() => d.executeScript(`return !document.querySelector(".vorn-pdf-find") && !document.querySelector("mark.vorn-hl")`),
      "the search closed and its marks gone");
  });

  test("the page asked for stays in view when the measured page sizes replace the assumed ones", async (t) => {
    // The desktop reduces animation (run-e2e.sh): no style change of the 2,000 pages may then
    // become a transition, each of which the web view runs and ends on its own.
    assert.equal(await d.executeScript(`return matchMedia("(prefers-reduced-motion: reduce)").matches`), true);
    // The measuring waits until the page has been asked for, however slow the machine.
    await open(f.mixed, `window.__transitionsRun = 0;
      document.addEventListener("transitionrun", () => window.__transitionsRun++, { capture: true });
      window.__VORN_READER_MEASURE_HOLD__ = new Promise((resolve) => { window.__releaseMeasure = resolve; });`);
    const place = (page) => d.executeScript(`const el = document.querySelector(".vorn-pdf-scroll");
      const p = el.querySelector('.vorn-pdf-page[data-page="' + arguments[0] + '"]');
      return { field: document.querySelector(".vorn-pdf-pagefield input").value, offset: p.offsetTop - el.scrollTop,
        fraction: (el.scrollTop + 12 - p.offsetTop) / p.offsetHeight, total: el.querySelector(".vorn-pdf-pages").offsetHeight };`, page);
    const assumed = (await place(1)).total;
    const field = await d.findElement(By.css(".vorn-pdf-pagefield input"));
    // Ctrl+A does not select this field's text under the driver: the page number is erased instead.
    await field.sendKeys(Key.END, Key.BACK_SPACE, Key.BACK_SPACE, Key.BACK_SPACE, Key.BACK_SPACE, "1999", Key.ENTER);
    const asked = await place(1999);
    assert.equal(asked.total, assumed, "the page was asked for before the sizes were measured");
    assert.deepEqual([asked.field, asked.offset], ["1999", 12]);
    await d.executeScript(`window.__releaseMeasure()`);
    await waitFor(async () => (await place(1)).total !== assumed, "the measured sizes", 60000);
    const measured = await settled(() => place(1999), "page 1999's place");
    t.diagnostic(`height of all pages ${assumed} px assumed, ${measured.total} px measured; page 1999 at ${asked.offset} px, then ${measured.offset} px`);
    assert.equal(measured.field, "1999", "the page field still reads 1999");
    assert.ok(Math.abs(measured.offset - 12) <= 1, `page 1999's top is ${measured.offset} px below the view's top`);
    await waitFor(() => drawn(1999), "page 1999 drawn");
    assert.equal(await d.executeScript(`return window.__transitionsRun`), 0, "transitions run under reduced animation");
  });

  test("Print sends every page through the host's print path", async () => {
    await open(f.twelve);
    await waitFor(() => drawn(1), "the first page drawn");
    await d.findElement(By.css("[aria-label='Print']")).click();
    const printed = await printedFile(script, 0);
    assert.equal(pageCount(printed), 12, "one sheet per page");
    assert.equal(imageCount(printed), 12, "each sheet is the page's picture");
    const words = execFileSync("pdftotext", [printed, "-"], { encoding: "utf8" }).trim();
    assert.equal(words, "", "the sheets hold the pictures, not the window");
    // The host said the job ended: the sheets are gone from the page, which is still usable.
    await waitFor(() => d.executeScript(`return !document.getElementById("vorn-print-root")`), "the print sheets removed");
    assert.equal(await d.executeScript(`return !!document.querySelector(".vorn-pdf-printing")`), false);
    execFileSync("pdftoppm", ["-f", "1", "-l", "1", "-r", "40", "-png", printed, path.join(dir, "printed")]);
  });

  test("a locked file whose key length is a reference asks for its password and opens with it", async () => {
    const file = path.join(dir, "ref-length.pdf");
    await writeFile(file, indirectLengthRc4Pdf(await makePdf({ pages: 3, label: "Ref" }), dir, "upw"));
    await idleReader();
    await d.findElement(By.css(".tool-drop input[type=file]")).sendKeys(file);
    await waitFor(() => d.executeScript(`return !!document.querySelector(".vorn-pdf-password input[name=pdf-password]")`), "the password form");
    const field = await d.findElement(By.css(".vorn-pdf-password input"));
    await field.click();
    await field.sendKeys("upw", Key.ENTER);
    await waitFor(() => d.executeScript(`return document.querySelectorAll(".vorn-pdf-page").length === 3 &&
      !!document.querySelector('.vorn-pdf-page[data-page="1"] canvas.vorn-pdf-canvas')`), "three pages, the first drawn");
    await saveScreenshot(d, "pdf-reader-ref-length");
    assert.equal(await d.executeScript(`return document.querySelector(".vorn-pdf-scroll")?.getAttribute("aria-label")`), "ref-length.pdf, 3 pages");
  });

  test("a file that is not a PDF ends with its sentence", async () => {
    const notes = path.join(dir, "notes.pdf");
    await writeFile(notes, "plain words, not a PDF\n");
    await idleReader();
    await d.findElement(By.css(".tool-drop input[type=file]")).sendKeys(notes);
    await waitFor(async () => (await state()) === "error", "the error");
    const shown = await d.executeScript(`return document.querySelector(".error-panel")?.textContent ?? ""`);
    assert.ok(shown.includes("We couldn't read notes.pdf. Check that it is a PDF that opens on your device, then try again."), shown);
  });

  test("a damaged file that starts like a PDF shows only the failure, and is never open", async (t) => {
    const whole = await makePdf({ pages: 3, label: "Damaged" });
    const damaged = [["half.pdf", whole.subarray(0, Math.floor(whole.length / 2))], ["first-kilobyte.pdf", whole.subarray(0, 1024)]];
    for (const [name, bytes] of damaged) {
      const file = path.join(dir, name);
      await writeFile(file, bytes);
      await idleReader();
      // Every frame from the pick on: the widget's state, whether it says the PDF is open, the steps.
      await d.executeScript(`window.__frames = []; window.__framesDone = false; const tick = () => {
        const card = document.querySelector(".tool-widget");
        window.__frames.push({ state: card?.dataset.state ?? null, open: !!card?.textContent.includes("Your PDF is open"),
          steps: [...document.querySelectorAll(".step-indicator .step")].map((s) => s.className.replace("step ", "")).join(" ") });
        if (!window.__framesDone) requestAnimationFrame(tick); };
      requestAnimationFrame(tick);`);
      await d.findElement(By.css(".tool-drop input[type=file]")).sendKeys(file);
      const card = await waitFor(() => d.executeScript(`
        const card = document.querySelector(".tool-widget");
        return card?.textContent.includes("We couldn't open this PDF") ? card.textContent : null;`), "the failure");
      await sleep(300);
      const frames = await d.executeScript(`window.__framesDone = true; return window.__frames`);
      await saveScreenshot(d, "pdf-reader-" + path.basename(name, ".pdf"));
      const states = frames.map((frame) => frame.state).filter((state, i, all) => state !== all[i - 1]);
      t.diagnostic(`${name}: states ${states.join(" -> ")}; "Your PDF is open" in ${frames.filter((frame) => frame.open).length} of ${frames.length} frames; ` +
        `steps at the end: ${frames.at(-1).steps}`);
      assert.ok(!states.includes("done"), `${name}: the widget never says done: ${states.join(" -> ")}`);
      assert.equal(frames.filter((frame) => frame.open).length, 0, `${name}: never "Your PDF is open"`);
      assert.equal(states.at(-1), "error");
      assert.equal(frames.at(-1).steps, "is-done is-current is-next", `${name}: the Open step is where it failed, Download is not reached`);
      assert.ok(card.includes("We couldn't open this PDF. Check that it opens on your device, then try again."), card);
      assert.ok(!card.includes("Opened on this computer"), `${name}: ${card}`);
      assert.equal(await d.executeScript(`return !!document.querySelector(".results-check")`), false, name);
      // A way on: another file.
      assert.equal(await d.executeScript(
        `return [...document.querySelectorAll(".tool-widget button")].some((b) => b.textContent === "Start over")`), true, name);
    }
  });
});
