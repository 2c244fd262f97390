// Sign PDF in the real executable: a signature drawn on the pad with pointer actions, a typed
// one and a locked file with the date line, placed on the page and saved through the host. The
// written files pass qpdf, keep their pages, and show ink inside the placed box when Poppler
// renders them, and nowhere else.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdir, mkdtemp, readFile, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { By, Key, saveScreenshot, savedFiles, sleep, startVorn, waitFor, waitForInterface } from "./harness.mjs";
import { DRAG_SOURCE, dropFilesOn, placeVornWindow } from "./file_drag.mjs";
import { makePdf, miscountedPagesPdf, misreadPdfs } from "./pdf-fixtures.mjs";
import { decodePng, edgeContrast } from "./pixels.mjs";

const qpdf = (...args) => execFileSync("qpdf", args, { encoding: "utf8" });
const PAGE = [400, 560];
const DPI = 72;

/** Page `n` of a PDF rendered by pdftoppm in grey at 72 dpi: width, height and one byte a pixel. */
function renderGrey(file, n) {
  const pgm = execFileSync("pdftoppm", ["-r", String(DPI), "-gray", "-f", String(n), "-l", String(n), file]);
  const header = pgm.subarray(0, 40).toString("latin1").match(/^P5\s+(\d+)\s+(\d+)\s+255\s/);
  assert.ok(header, "a PGM picture");
  const [all, w, h] = header;
  return { width: Number(w), height: Number(h), grey: pgm.subarray(all.length) };
}

/**
 * Dark pixels inside a box (page fractions, grown by `margin` pixels) and outside it, leaving out
 * the band at the top where the fixture prints its label.
 */
function inkAround(picture, box, margin = 3) {
  const { width, height, grey } = picture;
  const x0 = box.x * width - margin;
  const x1 = (box.x + box.w) * width + margin;
  const y0 = box.y * height - margin;
  const y1 = (box.y + box.h) * height + margin;
  let inside = 0;
  let outside = 0;
  for (let y = 60; y < height; y++) {
    for (let x = 0; x < width; x++) {
      if (grey[y * width + x] >= 160) continue;
      if (x >= x0 && x <= x1 && y >= y0 && y <= y1) inside++;
      else outside++;
    }
  }
  return { inside, outside };
}

describe("Sign PDF", () => {
  let vorn;
  let d;
  let dir;
  let script;
  const f = {};
  const answer = (list) => writeFile(path.join(script, "answers.json"), JSON.stringify(list));
  const text = (css) => d.executeScript(`return document.querySelector(arguments[0])?.textContent.trim() ?? null`, css);
  const state = () => d.executeScript(`return document.querySelector(".tool-widget")?.dataset.state ?? null`);
  const reason = () => text(".run-blocked");
  const openTool = async () => {
    await d.executeScript(`window.__stale = true; location.hash = "#/pdf-tools/sign-pdf/"; location.reload();`);
    await waitFor(() => d.executeScript(`return !window.__stale && document.readyState === "complete"`).catch(() => false), "the reload");
    await waitForInterface(d);
    await waitFor(async () => (await state()) === "idle" &&
      (await d.executeScript(`return document.querySelector(".tool-page[data-tool]")?.dataset.tool`)) === "sign-pdf", "Sign PDF idle");
  };
  const pick = async (file) => {
    await d.findElement(By.css(".tool-drop input[type=file]")).sendKeys(file);
    await waitFor(async () => (await state()) === "ready", "ready");
  };
  const button = async (label) => {
    for (const e of await d.findElements(By.css(".sign-editor button"))) {
      if ((await e.getText()).trim() === label || (await e.getAttribute("aria-label")) === label) return e;
    }
    throw new Error(`no button ${label}`);
  };
  const typeInto = async (element, value) => {
    await element.sendKeys(Key.chord(Key.CONTROL, "a"), Key.BACK_SPACE);
    await element.sendKeys(value);
  };
  /** The placed box as page fractions, read off the page view. */
  const placedBox = (label) => d.executeScript(`
    const page = document.querySelector(".sign-page").getBoundingClientRect();
    const box = document.querySelector('.sign-box[data-label="' + arguments[0] + '"]');
    if (!box) return null;
    const s = box.style;
    return { x: parseFloat(s.left) / 100, y: parseFloat(s.top) / 100, w: box.offsetWidth / page.width, h: box.offsetHeight / page.height };
  `, label);
  /** The box once it has stopped changing (typed text is rendered 150 ms after the last key). */
  const settledBox = async (label) => {
    let last = null;
    return waitFor(async () => {
      const now = await placedBox(label);
      const same = now && last && JSON.stringify(now) === JSON.stringify(last);
      last = now;
      if (!same) await sleep(300);
      return same ? now : null;
    }, `the ${label} box to settle`);
  };
  const runAndSave = async (target) => {
    await answer([target]);
    await waitFor(async () => (await reason()) === null, "the run to be allowed");
    await d.findElement(By.css(".run-button")).click();
    await waitFor(async () => (await state()) === "done", "the result", 60000);
    await d.findElement(By.css(".results-actions .card-button")).click();
    await waitFor(async () => (await savedFiles(path.dirname(target))).includes(path.basename(target)), "the saved file", 20000);
  };
  /** The file passes qpdf, keeps its pages, and shows ink in the box on page `n` and on no other. */
  const checkSigned = (file, pages, n, box) => {
    qpdf("--check", file);
    assert.equal(Number(qpdf("--show-npages", file).trim()), pages);
    for (let p = 1; p <= pages; p++) {
      const ink = inkAround(renderGrey(file, p), box);
      if (p === n) {
        assert.ok(ink.inside > 40, `page ${p}: ${ink.inside} dark pixels in the box`);
        assert.ok(ink.outside < ink.inside / 50, `page ${p}: ${ink.outside} dark pixels outside the box`);
      } else {
        assert.equal(ink.inside + ink.outside, 0, `page ${p} is untouched`);
      }
    }
  };

  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), "vorn-sign-"));
    script = path.join(dir, "script");
    await mkdir(script);
    await answer([]);
    f.contract = path.join(dir, "Contract.pdf");
    await writeFile(f.contract, await makePdf({ pages: 2, label: "Contract", size: PAGE }));
    f.locked = path.join(dir, "Lease.pdf");
    qpdf("--encrypt", "open-sesame", "owner-secret", "256", "--", f.contract, f.locked);
    vorn = await startVorn({ dialogs: script });
    d = vorn.driver;
    await d.executeScript(`localStorage.setItem("vorn_desktop_prefs_v1", JSON.stringify({ analytics: "off" }))`);
  });
  after(async () => { await vorn?.quit(); });

  test("a PDF dropped on the tool, signed with strokes drawn on the pad", { skip: !DRAG_SOURCE && "VORN_DRAG_SOURCE not set" }, async () => {
    await openTool();
    const windowId = await placeVornWindow();
    await dropFilesOn(d, windowId, ".tool-drop", [f.contract]);
    await waitFor(async () => (await state()) === "ready", "ready");
    await waitFor(async () => (await reason()) === "Draw or type your signature first.", "waiting for a signature");
    assert.equal(await text(".sign-help"), "Your signature appears on the page once you draw or type it.");
    const pad = await d.findElement(By.css(".sign-pad canvas"));
    await d.executeScript(`arguments[0].scrollIntoView({ block: "center" })`, pad);
    // The pad's centre in the viewport: pointer actions are given in viewport points.
    const rect = await d.executeScript(`const r = arguments[0].getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }`, pad);
    // Wait for the pad library, loaded on first drawing.
    await waitFor(() => d.executeScript(`return document.querySelector(".sign-pad canvas").width > 0`), "the pad");
    await sleep(300);
    const strokes = [
      [[-150, 20], [-120, -30], [-90, 25], [-60, -35], [-30, 20]],
      [[0, 10], [40, -25], [80, 30], [120, -10]],
    ];
    for (const points of strokes) {
      const at = ([x, y]) => ({ x: Math.round(rect.x + x), y: Math.round(rect.y + y) });
      let actions = d.actions({ async: true }).move({ origin: "viewport", ...at(points[0]) }).press();
      for (const point of points.slice(1)) actions = actions.move({ origin: "viewport", ...at(point), duration: 60 });
      await actions.release().perform();
    }
    await waitFor(() => placedBox("Signature"), "the signature on the page");
    await waitFor(async () => (await reason()) === null, "the run allowed");
    assert.match(await text(".sign-help"), /^Drag the signature to move it/);
    assert.equal(await text(".sign-pad-guide"), null, "the guide goes once there is ink");
    await waitFor(() => d.executeScript(`return !!document.querySelector(".sign-page-picture")?.complete`), "the page picture");
    const box = await placedBox("Signature");
    // The drawing's proportions on the page: 0.3 wide at 0.62, 0.78 until moved.
    assert.ok(Math.abs(box.w - 0.3) < 0.01 && Math.abs(box.x - 0.62) < 0.01, JSON.stringify(box));
    await saveScreenshot(d, "sign-drawn");
    await d.executeScript(`document.querySelector(".sign-editor").scrollIntoView({ block: "start" })`);
    await saveScreenshot(d, "sign-editor");
    const target = path.join(dir, "drawn.pdf");
    await runAndSave(target);
    checkSigned(target, 2, 1, box);
  });

  test("a typed name, moved with the keyboard, signs the second page", async () => {
    await openTool();
    await pick(f.contract);
    await waitFor(async () => (await reason()) === "Draw or type your signature first.", "waiting for a signature");
    await d.findElement(By.xpath("//button[@role='radio'][text()='Type']")).click();
    const field = await d.findElement(By.css(".sign-type input"));
    await typeInto(field, "Ada Lovelace");
    await settledBox("Signature");
    await (await button("Next page")).click();
    await waitFor(async () => (await d.findElement(By.css(".sign-pages select")).getAttribute("value")) === "2", "page 2");
    const before = await settledBox("Signature");
    const signature = await d.findElement(By.css('.sign-box[data-label="Signature"]'));
    await signature.sendKeys(Key.chord(Key.SHIFT, Key.ARROW_LEFT));
    await waitFor(async () => (await placedBox("Signature")).x < before.x - 0.02, "moved 10 points left");
    await signature.sendKeys(Key.chord(Key.SHIFT, Key.ARROW_UP));
    await waitFor(async () => (await placedBox("Signature")).y < before.y - 0.01, "moved 10 points up");
    const box = await placedBox("Signature");
    assert.ok(Math.abs((before.x - box.x) * PAGE[0] - 10) < 0.5 && Math.abs((before.y - box.y) * PAGE[1] - 10) < 0.5, JSON.stringify([before, box]));
    assert.match(await signature.getAttribute("aria-label"), /^Signature, \d+ points from the left, \d+ points from the top, turned 0 degrees$/);
    // Zooming changes the view, not the placement: 640 px across a 400-point page fits at 160 %.
    assert.equal(await text(".sign-zoom-level"), "160%");
    await (await button("Zoom in")).click();
    await waitFor(async () => (await text(".sign-zoom-level")) === "200%", "zoomed to the next step");
    const zoomed = await placedBox("Signature");
    // Read off whole CSS pixels, so only nearly equal.
    for (const key of ["x", "y", "w", "h"]) assert.ok(Math.abs(zoomed[key] - box[key]) < 0.003, JSON.stringify([zoomed, box]));
    await (await button("Fit width")).click();
    await waitFor(async () => (await text(".sign-zoom-level")) === "160%", "back to the fit");
    await waitFor(() => d.executeScript(`return !!document.querySelector(".sign-page-picture")?.complete`), "the page picture");
    await saveScreenshot(d, "sign-typed");
    const target = path.join(dir, "typed.pdf");
    await runAndSave(target);
    assert.equal((await readFile(path.join(script, "requests.jsonl"), "utf8")).trim().split("\n").map((l) => JSON.parse(l))
      .filter((r) => r.kind === "save").at(-1).defaultPath, "Contract-signed.pdf");
    checkSigned(target, 2, 2, box);
  });

  test("a locked file: its password, a typed signature with the date line, a copy without a password", async () => {
    await openTool();
    await pick(f.locked);
    await waitFor(async () => (await reason()) === "Enter the PDF's password first.", "the password reason");
    await typeInto(await d.findElement(By.css(".pdf-password input")), "open-sesame");
    await d.findElement(By.css(".pdf-password button")).click();
    await waitFor(() => d.executeScript(`return !!document.querySelector(".sign-page")`), "the page");
    await d.findElement(By.xpath("//button[@role='radio'][text()='Type']")).click();
    await typeInto(await d.findElement(By.css(".sign-type input")), "G. Hopper");
    await settledBox("Signature");
    await d.findElement(By.xpath("//label[.//span[text()='Add the date']]")).click();
    await waitFor(() => placedBox("Date"), "the date on the page");
    const dateField = await d.findElement(By.css('.sign-date input[aria-label="Date text"]'));
    await typeInto(dateField, "16 December 2026");
    await settledBox("Date");
    await saveScreenshot(d, "sign-locked-date");
    assert.match(await text(".sign-editor"), /The signed copy won't need a password to open\./);
    const signature = await placedBox("Signature");
    const date = await placedBox("Date");
    // The date sits just under the signature.
    assert.ok(Math.abs(date.x - signature.x) < 0.002 && Math.abs(date.y - (signature.y + signature.h + 0.01)) < 0.01,
      JSON.stringify({ signature, date }));
    const target = path.join(dir, "lease-signed.pdf");
    await runAndSave(target);
    assert.match(qpdf("--show-encryption", target), /File is not encrypted/);
    const picture = renderGrey(target, 1);
    const whole = { x: signature.x, y: signature.y, w: Math.max(signature.w, date.w), h: date.y + date.h - signature.y };
    checkSigned(target, 2, 1, whole);
    assert.ok(inkAround(picture, date, 1).inside > 20, "ink in the date box");
  });

  test("the page's edge stands out from the card on every side, at the fit and zoomed in", async () => {
    const pages = path.join(dir, "Handbook.pdf");
    await writeFile(pages, await makePdf({ pages: 6, label: "Handbook" }));
    /** The contrast across the page's edges in view with the page's top (or bottom) 40 px inside the window. */
    const edgesAt = async (block, sides) => {
      await waitFor(() => d.executeScript(`return !!document.querySelector(".sign-page-picture")?.complete`), "the page picture");
      const box = await d.executeScript(`const v = document.querySelector(".sign-viewport"), block = arguments[0];
        v.scrollTo(0, 0);
        v.scrollIntoView({ block });
        for (let e = v.parentElement; e; e = e.parentElement) {
          if (e.scrollHeight > e.clientHeight && /auto|scroll/.test(getComputedStyle(e).overflowY)) { e.scrollTop += block === "start" ? -40 : 40; break; }
        }
        // The part of the page in view: zoomed in, the view clips its right and bottom.
        const p = document.querySelector(".sign-page").getBoundingClientRect(), c = v.getBoundingClientRect();
        const x = Math.max(p.left, c.left, 0), y = Math.max(p.top, c.top, 0);
        return { x, y, w: Math.min(p.right, c.right, innerWidth) - x, h: Math.min(p.bottom, c.bottom, innerHeight) - y, innerWidth }`, block);
      await sleep(200);
      const picture = decodePng(Buffer.from(await d.takeScreenshot(), "base64"));
      const k = picture.width / box.innerWidth;
      return edgeContrast(picture, { x: box.x * k, y: box.y * k, w: box.w * k, h: box.h * k }, sides);
    };
    const pageEdge = async (sides) => ({
      ...(await edgesAt("start", sides.filter((side) => side !== "bottom"))),
      ...(sides.includes("bottom") ? await edgesAt("end", ["bottom"]) : {}),
    });
    for (const [file, zoom] of [[f.contract, false], [pages, true]]) {
      await openTool();
      await pick(file);
      const fit = await pageEdge(["top", "right", "bottom", "left"]);
      await saveScreenshot(d, `sign-edge-${path.basename(file, ".pdf")}`);
      for (const [side, { out, in: inside }] of Object.entries(fit)) {
        assert.ok(out >= 3 && inside >= 3, `${path.basename(file)}: the ${side} edge ${out}:1 against the card, ${inside}:1 against the page; ${JSON.stringify(fit)}`);
      }
      if (!zoom) continue;
      // Zoomed in, the view scrolls: the top and left edges stay the page's own.
      await (await button("Zoom in")).click();
      await waitFor(() => d.executeScript(`const v = document.querySelector(".sign-viewport"); return v.scrollWidth > v.clientWidth`), "a zoomed view");
      const zoomed = await pageEdge(["top", "left"]);
      for (const [side, { out, in: inside }] of Object.entries(zoomed)) {
        assert.ok(out >= 3 && inside >= 3, `zoomed: the ${side} edge ${out}:1 against the card, ${inside}:1 against the page`);
      }
    }
  });

  test("a damaged PDF blocks the run with its sentence", async () => {
    const broken = path.join(dir, "broken.pdf");
    await writeFile(broken, Buffer.from("%PDF-1.7\nthis is not the rest of a PDF\n"));
    await openTool();
    await pick(broken);
    await waitFor(async () => (await reason()) === "We couldn't read this PDF. Pick a different file.", "the unreadable reason");
  });

  test("a page tree whose node counts are wrong: page 8 shows page 7, and the run signs nothing", async () => {
    const file = path.join(dir, "miscounted.pdf");
    await writeFile(file, miscountedPagesPdf());
    await openTool();
    await pick(file);
    await waitFor(async () => (await reason()) === "Draw or type your signature first.", "waiting for a signature");
    await d.findElement(By.xpath("//button[@role='radio'][text()='Type']")).click();
    await typeInto(await d.findElement(By.css(".sign-type input")), "Ada Lovelace");
    await settledBox("Signature");
    // The page picture shown for a page, as a digest of its bytes.
    const pictureOf = async (page) => {
      await d.executeScript(`const select = document.querySelector(".sign-pages select");
        Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, arguments[0]);
        select.dispatchEvent(new Event("change", { bubbles: true }));`, String(page));
      await waitFor(async () => (await d.findElement(By.css(".sign-pages select")).getAttribute("value")) === String(page), `page ${page}`);
      await sleep(500);
      await waitFor(() => d.executeScript(`return !!document.querySelector(".sign-page-picture")?.complete`), `page ${page}'s picture`);
      return d.executeAsyncScript(`const done = arguments[0];
        fetch(document.querySelector(".sign-page-picture").src).then((r) => r.arrayBuffer()).then((b) => crypto.subtle.digest("SHA-256", b))
          .then((h) => done(Array.from(new Uint8Array(h).slice(0, 6), (x) => x.toString(16).padStart(2, "0")).join("")), (e) => done(String(e)));`);
    };
    const seven = await pictureOf(7);
    const eight = await pictureOf(8);
    await d.executeScript(`document.querySelector(".sign-page").scrollIntoView({ block: "start" })`);
    await saveScreenshot(d, "sign-miscounted-page-8");
    const nine = await pictureOf(9);
    assert.equal(eight, seven, "page 8 shows the picture of page 7");
    assert.notEqual(nine, eight);
    const target = path.join(dir, "miscounted-signed.pdf");
    await answer([target]);
    await waitFor(async () => (await reason()) === null, "the run allowed");
    await d.findElement(By.css(".run-button")).click();
    await waitFor(async () => ["done", "error"].includes(await state()), "the run's end", 60000);
    assert.deepEqual([await state(), await text(".error-message")],
      ["error", "We couldn't read miscounted.pdf. Check that it is a PDF that opens on your device, then try again."]);
    assert.ok(!(await savedFiles(dir)).includes("miscounted-signed.pdf"));
  });

  test("a page tree the readers disagree on, a looping one, a mis-sized key: never signed, never asked for a password", async () => {
    for (const [name, bytes] of await misreadPdfs(dir)) {
      const file = path.join(dir, name);
      await writeFile(file, bytes);
      await openTool();
      await pick(file);
      await waitFor(async () => ![null, "Reading the PDF…"].includes(await reason()), `${name}: the file read`);
      assert.equal(await reason(), "We couldn't read this PDF. Pick a different file.", name);
      assert.equal(await text(".sign-editor .card-warning, .pdf-editor .card-warning"),
        `We couldn't read ${name}. Check that it is a PDF that opens on your device, or pick a different file.`, name);
    }
  });
});
