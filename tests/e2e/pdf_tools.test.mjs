// Merge PDF, Split PDF and Remove PDF Pages in the real executable: files dropped on Home or
// picked, checked by the editors (page counts, locked and damaged files), run in the PDF worker
// and saved through the host; the written files pass qpdf and keep their links and fields.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdir, mkdtemp, readdir, readFile, writeFile } from "node:fs/promises";
import { existsSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import {
  By, Key, clickByText, hostProcess, pressRun, reloadInterface, saveScreenshot, sleep, startVorn, waitFor, waitForInterface, webKitPids,
} from "./harness.mjs";
import { DRAG_SOURCE, dropFilesOn, placeVornWindow } from "./file_drag.mjs";
import { badLengthRc4Pdf, deepPagesPdf, indirectLengthRc4Pdf, loopedPagesPdf, makePdf, miscountedPagesPdf, missingPagePdf, paddedPdf } from "./pdf-fixtures.mjs";
import { bigHyperref, smallHyperref } from "./hyperref-pdf.mjs";

const qpdf = (...args) => execFileSync("qpdf", args, { encoding: "utf8", maxBuffer: 512 << 20 });

/**
 * Pages, per page the 1-based targets of its links ("name:<name>" for a named destination), and
 * the form's field names, read by qpdf.
 */
function qpdfFacts(file) {
  const json = JSON.parse(qpdf("--json=2", "--json-key=pages", "--json-key=acroform", "--json-key=qpdf", file));
  const objects = json.qpdf[1];
  const value = (ref) => objects[`obj:${ref}`]?.value;
  const pageIndex = new Map(json.pages.map((p, i) => [p.object, i + 1]));
  const resolve = (v) => (typeof v === "string" && / R$/.test(v) ? value(v) : v);
  const links = json.pages.map((p) => {
    const annots = resolve(value(p.object)["/Annots"]) ?? [];
    return annots.map(resolve).filter((a) => a["/Subtype"] === "/Link").map((a) => {
      const dest = resolve(a["/Dest"] ?? resolve(a["/A"])?.["/D"]);
      if (typeof dest === "string" && /^(u:|b:|\/)/.test(dest)) return `name:${dest.replace(/^(u:|b:|\/)/, "")}`;
      return Array.isArray(dest) ? (pageIndex.get(dest[0]) ?? "orphan") : null;
    });
  });
  const fields = json.acroform.fields.map((f) => [f.fullname, f.pageposfrom1]);
  return { pages: json.pages.length, links, fields };
}

/** The named destinations pdfinfo lists: name → 1-based page. */
function pdfinfoDests(file) {
  const out = execFileSync("pdfinfo", ["-dests", file], { encoding: "utf8", maxBuffer: 64 << 20 });
  return new Map([...out.matchAll(/^\s*(\d+) \[.*\] "(.*)"$/gm)].map((m) => [m[2], Number(m[1])]));
}

/**
 * What the links of `file` should be after keeping its 1-based pages `kept` (in that order),
 * worked out from the input alone: a link whose name or page is kept leads to the kept page's new
 * place, one to a dropped page is gone, one whose name leads nowhere stays that name.
 */
function expectedLinks(file, kept, offset = 0, facts = qpdfFacts(file)) {
  const dests = pdfinfoDests(file);
  const { links } = facts;
  const place = new Map(kept.map((page, i) => [page, offset + i + 1]));
  return kept.map((page) => links[page - 1].flatMap((target) => {
    const page = typeof target === "string" && dests.has(target.slice(5)) ? dests.get(target.slice(5)) : target;
    if (typeof page !== "number") return [page];
    return place.has(page) ? [place.get(page)] : [];
  }));
}

const range = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => from + i);
const liveLinks = (facts) => facts.links.flat().filter((t) => typeof t === "number").length;

describe("the PDF page tools", () => {
  let vorn;
  let d;
  let dir;
  let script;
  const f = {};
  const answer = (list) => writeFile(path.join(script, "answers.json"), JSON.stringify(list));
  const text = (css) => d.executeScript(`return document.querySelector(arguments[0])?.textContent.trim() ?? null`, css);
  const state = () => d.executeScript(`return document.querySelector(".tool-widget")?.dataset.state ?? null`);
  const reason = () => text(".run-blocked");
  const openTool = async (slug) => {
    // A fresh page each time, so no state of an earlier run is left.
    await d.executeScript(`window.__stale = true; location.hash = arguments[0]; location.reload();`, `#/pdf-tools/${slug}/`);
    await waitFor(() => d.executeScript(`return !window.__stale && document.readyState === "complete"`).catch(() => false), "the reload");
    await waitForInterface(d);
    await waitFor(async () => (await state()) === "idle" &&
      (await d.executeScript(`return document.querySelector(".tool-page[data-tool]")?.dataset.tool`)) === slug, `${slug} idle`);
  };
  const pick = async (...files) => {
    await d.findElement(By.css(".tool-drop input[type=file]")).sendKeys(files.join("\n"));
    await waitFor(async () => (await state()) === "ready", "ready");
  };
  const clickText = (css, label) => clickByText(d, css, label);
  const chooseMode = (title) =>
    d.findElement(By.xpath(`//label[contains(@class,'split-mode')][.//span[text()='${title}']]`)).click();
  const typeInto = async (css, value) => {
    const field = await d.findElement(By.css(css));
    // Keys rather than clear(): the field is React's, and it must see the emptying as input.
    await field.sendKeys(Key.chord(Key.CONTROL, "a"), Key.BACK_SPACE);
    await field.sendKeys(value);
  };
  // Page pictures still loading can move the run button under the pointer.
  const waitForPictures = (count) => waitFor(() => d.executeScript(`const pictures = [...document.querySelectorAll(".pdf-grid img")];
    return pictures.length === arguments[0] && pictures.every((p) => p.complete && p.naturalWidth > 0)`, count), `${count} page pictures`);
  // Runs, waits for the results, presses Download (all) and waits for what the dialog answer names.
  const runAndSave = async (target, expectFiles, timeoutMs = 60000) => {
    await waitFor(async () => (await reason()) === null, "the run to be allowed");
    await pressRun(d, `pdf-tools-${path.basename(target)}`, timeoutMs);
    if ((await state()) === "error") {
      await saveScreenshot(d, `pdf-tools-failed-${path.basename(target)}`);
      assert.fail(`the run failed: ${await text(".tool-widget [role=alert], .error-panel")}`);
    }
    await d.findElement(By.css(".results-actions .card-button")).click();
    const wanted = expectFiles.length === 0 ? [target] : expectFiles.map((name) => path.join(target, name));
    // A saved file is named only once it is whole.
    await waitFor(async () => wanted.every((file) => existsSync(file)), "the saved files", 20000);
  };
  const requests = async () => (await import("node:fs/promises")).readFile(path.join(script, "requests.jsonl"), "utf8")
    .then((t) => t.trim().split("\n").filter(Boolean).map((l) => JSON.parse(l)), () => []);

  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), "vorn-pdf-"));
    script = path.join(dir, "script");
    await mkdir(script);
    await answer([]);
    const write = async (name, bytes) => {
      const p = path.join(dir, name);
      await writeFile(p, bytes);
      return p;
    };
    f.a = await write("Report.pdf", await makePdf({ pages: 3, label: "Report", links: [[1, 3]],
      fields: [{ name: "name", pages: [1, 3], value: "Ada" }] }));
    f.b = await write("b.pdf", await makePdf({ pages: 2, label: "B", links: [[2, 1]], fields: [{ name: "name", pages: [1] }] }));
    f.six = await write("six.pdf", await makePdf({ pages: 6, label: "Six", links: [[1, 3], [2, 5]],
      fields: [{ name: "name", pages: [1, 3] }, { name: "city", pages: [4] }] }));
    f.hyperA = await write("hyperA.pdf", smallHyperref());
    f.hyperB = await write("hyperB.pdf", smallHyperref());
    f.bigA = await write("bigA.pdf", bigHyperref({ pages: 300 }));
    f.bigB = await write("bigB.pdf", bigHyperref({ pages: 200 }));
    f.locked = path.join(dir, "locked.pdf");
    qpdf("--encrypt", "open-sesame", "owner-secret", "256", "--", f.b, f.locked);
    f.owner = path.join(dir, "owner-only.pdf");
    qpdf("--encrypt", "", "owner-secret", "256", "--print=none", "--", f.a, f.owner);
    f.damaged = await write("broken.pdf", Buffer.from("%PDF-1.7\nthis is not the rest of a PDF\n"));
    f.missing = await write("missing.pdf", missingPagePdf({ pages: 12, missing: 5 }));
    f.looped = await write("looped.pdf", loopedPagesPdf());
    f.hiddenLoop = await write("hidden-loop.pdf", loopedPagesPdf({ count: 1 }));
    f.deep = await write("deep.pdf", deepPagesPdf(20000));
    f.miscounted = await write("miscounted.pdf", miscountedPagesPdf());
    f.rc4 = await write("rc4-length.pdf", badLengthRc4Pdf(await makePdf({ pages: 2, label: "Rc4" }), dir));
    f.refLength = await write("ref-length.pdf", indirectLengthRc4Pdf(await makePdf({ pages: 3, label: "Ref" }), dir, "upw"));
    f.bigLocked = path.join(dir, "big-locked.pdf");
    await writeFile(path.join(dir, "big-plain.pdf"), await paddedPdf(await makePdf({ pages: 2, label: "Big" }), 12 << 20));
    qpdf("--encrypt", "open-sesame", "owner-secret", "256", "--", path.join(dir, "big-plain.pdf"), f.bigLocked);
    vorn = await startVorn({ dialogs: script });
    d = vorn.driver;
    await d.executeScript(`localStorage.setItem("vorn_desktop_prefs_v1", JSON.stringify({ analytics: "off" }))`);
  });
  after(async () => { await vorn?.quit(); });

  test("two PDFs dropped on Home are merged and saved as <first>-merged.pdf", { skip: !DRAG_SOURCE && "VORN_DRAG_SOURCE not set" }, async () => {
    const target = path.join(dir, "merged-out.pdf");
    await answer([target]);
    await reloadInterface(d, `location.hash = "#/"`);
    const windowId = await placeVornWindow();
    await waitFor(() => d.executeScript(`return !!document.querySelector(".home-drop")`), "Home");
    await dropFilesOn(d, windowId, ".home-drop", [f.a, f.b]);
    await waitFor(() => d.executeScript(`return !!document.querySelector(".home-suggestion[data-tool='merge-pdf']")`), "Merge PDF suggested");
    await d.findElement(By.css(".home-suggestion[data-tool='merge-pdf']")).click();
    await waitFor(async () => (await text(".merge-editor .pdf-editor-count")) === "2 files · 5 pages in total", "the page count");
    assert.deepEqual(await d.executeScript(`return [...document.querySelectorAll(".merge-name")].map((e) => e.textContent)`), ["Report.pdf", "b.pdf"]);
    await saveScreenshot(d, "merge-ready");
    await runAndSave(target, []);
    assert.deepEqual((await requests()).filter((r) => r.kind === "save").at(-1), { kind: "save", defaultPath: "Report-merged.pdf" });
    qpdf("--check", target);
    const facts = qpdfFacts(target);
    assert.equal(facts.pages, 5);
    // Report's page 1 links to its page 3; b's page 2 (merged page 5) to its page 1 (merged page 4).
    assert.deepEqual(facts.links, [[3], [], [], [], [4]]);
    assert.deepEqual(facts.fields, [["name", 1], ["name", 3], ["name_2", 4]]);
  });

  test("a locked file is asked for its password and unlocks; an owner-only file opens without asking", async () => {
    const target = path.join(dir, "unlocked-merge.pdf");
    await answer([target]);
    await openTool("merge-pdf");
    await pick(f.locked, f.owner);
    await waitFor(async () => (await reason()) === "Enter the password for each locked PDF, or skip it.", "the locked reason");
    assert.equal(await d.findElements(By.css(".pdf-password")).then((e) => e.length), 1, "only the user-password file asks");
    assert.equal(await text(".pdf-password-label"), "locked.pdf is password protected. Enter its password to use it.");
    await typeInto(".pdf-password input", "wrong");
    await clickText(".pdf-password button", "Unlock");
    await waitFor(async () => (await text(".pdf-password-wrong")) === "That password didn't open it. Check it and try again.", "the wrong line");
    await typeInto(".pdf-password input", "open-sesame");
    await clickText(".pdf-password button", "Unlock");
    await waitFor(async () => (await text(".merge-editor .pdf-editor-count")) === "2 files · 5 pages in total", "both checked");
    assert.match(await text(".merge-editor"), /The merged PDF won't need a password to open\./);
    await runAndSave(target, []);
    qpdf("--check", target);
    assert.match(qpdf("--show-encryption", target), /File is not encrypted/);
    const facts = qpdfFacts(target);
    assert.equal(facts.pages, 5);
    assert.deepEqual(facts.links, [[], [1], [5], [], []]);
  });

  test("skipping a locked file leaves too few; a damaged file blocks with its sentence", async () => {
    await openTool("merge-pdf");
    await pick(f.locked, f.a);
    await waitFor(async () => (await reason()) === "Enter the password for each locked PDF, or skip it.", "the locked reason");
    await clickText(".pdf-password button", "Skip this file");
    await waitFor(async () => (await reason()) === "Add at least two PDFs to merge them into one.", "too few");
    assert.equal(await text(".merge-skipped"), "This file will be left out of the merged PDF. Include it");

    await openTool("split-pdf");
    await pick(f.damaged);
    await waitFor(async () => (await reason()) === "We couldn't read this PDF. Pick a different file.", "the unreadable reason");
    assert.equal(await text(".pdf-editor .card-warning"),
      "We couldn't read broken.pdf. Check that it is a PDF that opens on your device, or pick a different file.");
  });

  test("a file that does not open leaves no parser running: wrong passwords, damaged files, removed files", async (t) => {
    // pdf.js parses each document in a worker thread of the web process, holding a copy of the file.
    const web = (await webKitPids(await hostProcess(vorn))).web;
    const parsers = async () => {
      let n = 0;
      for (const id of await readdir(`/proc/${web}/task`)) {
        if ((await readFile(`/proc/${web}/task/${id}/comm`, "utf8").catch(() => "")).trim() === "WebCore: Worker") n++;
      }
      return n;
    };
    // The PDF tools' own worker, which the editor starts and keeps warm, is a worker thread too:
    // it is counted once, after a readable file has been opened and removed.
    const removeFile = async () => {
      await d.findElement(By.css(".file-row-remove")).click();
      await waitFor(async () => (await state()) === "idle", "the file removed");
    };
    await openTool("split-pdf");
    await pick(f.a);
    await waitFor(async () => (await text(".pdf-editor-count")) !== null && (await reason()) === null, "Report.pdf opened");
    await removeFile();
    let own = -1;
    await waitFor(async () => {
      const now = await parsers();
      await sleep(300);
      const stable = now === (await parsers());
      if (stable) own = now;
      return stable;
    }, "the worker threads to settle", 10000);
    // A destroyed document's thread ends a moment later.
    const settled = async () => {
      await waitFor(async () => (await parsers()) === own, "no parser thread", 5000).catch(() => {});
      return (await parsers()) - own;
    };
    const rssMiB = async () => Math.round(Number(/^VmRSS:\s+(\d+)/m.exec(await readFile(`/proc/${web}/status`, "utf8"))[1]) / 1024);
    const wrongPasswords = async (n) => {
      for (let i = 1; i <= n; i++) {
        const field = await d.findElement(By.css(".pdf-password input"));
        await field.click();
        await field.sendKeys(`wrong-${i}`);
        await clickText(".pdf-password button", "Unlock");
        // Each answer draws a fresh, empty form under the wrong-password line.
        await waitFor(() => d.executeScript(`return document.querySelector(".pdf-password input")?.value === "" &&
          !!document.querySelector(".pdf-password-wrong")`), `wrong password ${i}`);
      }
    };
    const seen = [];
    seen.push(["split opened", await settled()]);
    await pick(f.locked);
    await waitFor(async () => (await reason()) === "Enter the PDF's password first.", "the password reason");
    seen.push(["locked file picked", await settled()]);
    await wrongPasswords(10);
    seen.push(["10 wrong passwords", await settled()]);
    await removeFile();
    seen.push(["locked file removed", await settled()]);
    for (let i = 0; i < 10; i++) {
      await pick(f.damaged);
      await waitFor(async () => (await reason()) === "We couldn't read this PDF. Pick a different file.", "the unreadable reason");
      await removeFile();
    }
    seen.push(["10 damaged files picked and removed", await settled()]);

    const before = await rssMiB();
    await pick(f.bigLocked);
    await waitFor(async () => (await reason()) === "Enter the PDF's password first.", "the password reason");
    await wrongPasswords(5);
    await removeFile();
    seen.push(["12 MB locked file, 5 wrong passwords, removed", await settled()]);
    const grown = (await rssMiB()) - before;
    t.diagnostic(`parser threads beyond the tools' own ${own}: ${JSON.stringify(seen)}; web process ${before} MiB before the 12 MB locked file, ${before + grown} MiB after`);
    assert.deepEqual(seen.map(([, n]) => n), seen.map(() => 0));
    // Left open, the six documents of this file (the pick and five passwords) held over 200 MiB.
    assert.ok(grown < 100, `the web process grew by ${grown} MiB`);
  });

  test("a locked file whose key length is a reference opens with its password; its trimmed copy passes qpdf", async () => {
    // qpdf, poppler and pdf.js open it with "upw"; its /Length is "92 0 R".
    assert.match(qpdf("--show-encryption", "--password=upw", f.refLength), /User password = upw/);
    const locked = "Enter the password for each locked PDF, or skip it.";
    await openTool("merge-pdf");
    await pick(f.refLength, f.six);
    await waitFor(async () => (await reason()) === locked, "merge: the locked reason");

    const target = path.join(dir, "ref-length-trimmed.pdf");
    await answer([target]);
    await openTool("remove-pdf-pages");
    await pick(f.refLength);
    await waitFor(async () => (await reason()) === "Enter the PDF's password first.", "the password reason");
    assert.equal(await text(".pdf-password-label"), "ref-length.pdf is password protected. Enter its password to use it.");
    await typeInto(".pdf-password input", "upw");
    await clickText(".pdf-password button", "Unlock");
    await waitFor(async () => (await text(".remove-editor .pdf-editor-count")) === "3 pages", "opened");
    await typeInto(".pdf-field input", "2");
    await waitFor(async () => (await text(".pdf-outcome")) === "Removes 1 page. The new PDF keeps 2 pages, in their original order.", "the outcome");
    await runAndSave(target, []);
    assert.equal((await requests()).filter((r) => r.kind === "save").at(-1).defaultPath, "ref-length-pages-removed.pdf");
    qpdf("--check", target);
    assert.match(qpdf("--show-encryption", target), /File is not encrypted/);
    const words = execFileSync("pdftotext", [target, "-"], { encoding: "utf8" });
    assert.deepEqual(words.match(/Ref page \d/g), ["Ref page 1", "Ref page 3"]);
  });

  test("a page tree the readers disagree on, a looping or too deep one, a mis-sized key: the unreadable sentence", async (t) => {
    // pdf.js shows 5 pages of the 12-page file with a missing page object, pdf-lib writes 11; pdf.js
    // reads 2 pages of the looping tree, pdf-lib's walk never ends; the key length is 256 bits
    // where RC4 has at most 128, and qpdf opens it with the empty password.
    const seen = [];
    const wanted = [];
    for (const [name, file] of [["missing.pdf", f.missing], ["looped.pdf", f.looped], ["rc4-length.pdf", f.rc4]]) {
      for (const slug of ["split-pdf", "remove-pdf-pages"]) {
        await openTool(slug);
        await pick(file);
        // The reason this file gives, once the editor has read it (a file that lets the run go has none).
        await waitFor(async () => ![null, "Reading the PDF…"].includes(await reason()), `${slug} ${name}: the file read`, 10000).catch(() => null);
        seen.push({ tool: slug, name, reason: await reason(), warning: await text(".pdf-editor .card-warning"),
          count: await text(".pdf-editor-count"), password: await text(".pdf-password-label") });
        wanted.push({ tool: slug, name, reason: "We couldn't read this PDF. Pick a different file.",
          warning: `We couldn't read ${name}. Check that it is a PDF that opens on your device, or pick a different file.`,
          count: null, password: null });
      }
      await openTool("merge-pdf");
      await pick(file, f.six);
      await waitFor(async () => !["Reading the PDF…", "Checking the files…"].includes(await reason()), `merge ${name}: checked`);
      seen.push({ tool: "merge-pdf", name, reason: await reason() });
      wanted.push({ tool: "merge-pdf", name, reason: "Remove the files we can't read, then merge." });
    }

    // pdf.js reads one page of a tree whose /Count stops before its loop; the run's pdf-lib walks
    // into the loop. The page tree nested 20,000 deep opens in both, as in qpdf.
    const merged = path.join(dir, "deep-merged.pdf");
    await answer([merged]);
    for (const [name, file, wanting] of [
      ["hidden-loop.pdf", f.hiddenLoop, { state: "error", message: "We couldn't read hidden-loop.pdf. Check that it is a PDF that opens on your device, then try again." }],
      ["deep.pdf", f.deep, { state: "done", message: null }],
    ]) {
      await openTool("merge-pdf");
      await pick(file, f.six);
      await waitFor(async () => (await reason()) === null, `merge ${name}: allowed`);
      await d.findElement(By.css(".run-button")).click();
      await waitFor(async () => ["done", "error"].includes(await state()), `merge ${name}: the end`, 60000);
      seen.push({ tool: "merge-pdf run", name, state: await state(), message: await text(".error-message") });
      wanted.push({ tool: "merge-pdf run", name, ...wanting });
    }
    for (const row of seen) t.diagnostic(JSON.stringify(row));
    assert.deepEqual(seen, wanted);
    await d.findElement(By.css(".results-actions .card-button")).click();
    await waitFor(async () => existsSync(merged), "the merged deep file", 20000);
    assert.equal(qpdfFacts(merged).pages, 7);
  });

  test("a page tree whose node counts are wrong: the tiles show page 7 twice, and no run writes other pages", async (t) => {
    // The page pictures as drawn: one digest per tile, in grid order.
    const tileDigests = () => d.executeAsyncScript(`const done = arguments[0];
      Promise.all([...document.querySelectorAll(".pdf-grid img")].map(async (img) => {
        const bytes = new Uint8Array(await (await fetch(img.src)).arrayBuffer());
        const hash = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
        return Array.from(hash.slice(0, 6), (b) => b.toString(16).padStart(2, "0")).join("");
      })).then(done, (e) => done(String(e)));`);
    await openTool("remove-pdf-pages");
    await pick(f.miscounted);
    await waitFor(async () => (await text(".remove-editor .pdf-editor-count")) === "12 pages", "the page count");
    await waitForPictures(12);
    const tiles = await tileDigests();
    // Tiles 7 and 8 are one picture; the other ten differ from it and from each other.
    assert.equal(tiles[6], tiles[7], "tile 8 shows what tile 7 shows");
    assert.equal(new Set(tiles).size, 11, JSON.stringify(tiles));

    const unreadable = "We couldn't read miscounted.pdf. Check that it is a PDF that opens on your device, then try again.";
    const outcomes = [];
    const written = path.join(dir, "miscounted-out");
    await mkdir(written);
    const runIt = async (what) => {
      const folder = path.join(written, what);
      await mkdir(folder);
      await answer(what === "split" ? [folder] : [path.join(folder, `${what}.pdf`)]);
      await waitFor(async () => (await reason()) === null, `${what}: the run allowed`);
      const end = await pressRun(d, `miscounted-${what}`);
      let texts = null;
      if (end === "done") {
        // What a run that should not have written wrote, file by file, for the failure's message.
        await d.findElement(By.css(".results-actions .card-button")).click();
        await waitFor(async () => (await readdir(folder)).length > 0, `${what}: the saved files`, 20000).catch(() => null);
        await sleep(1000);
        const names = (await readdir(folder)).sort((a, b) => a.localeCompare(b, "en", { numeric: true }));
        texts = names.map((name) => execFileSync("pdftotext", [path.join(folder, name), "-"], { encoding: "utf8" })
          .split("\f").map((x) => x.trim()).filter(Boolean).join(","));
      }
      outcomes.push({ what, end, message: await text(".error-message"), texts });
    };
    await d.findElement(By.css(".pdf-grid-page[aria-label='Remove page 8']")).click();
    await runIt("remove");
    await openTool("split-pdf");
    await pick(f.miscounted);
    await runIt("split");
    await openTool("merge-pdf");
    await pick(f.six, f.miscounted);
    await runIt("merge");
    for (const row of outcomes) t.diagnostic(JSON.stringify(row));
    assert.deepEqual(outcomes, ["remove", "split", "merge"].map((what) => ({ what, end: "error", message: unreadable, texts: null })));
    for (const what of ["remove", "split", "merge"]) assert.deepEqual(await readdir(path.join(written, what)), [], what);
  });

  test("split: every page, ranges and picked pages, each named after its pages", async () => {
    const every = path.join(dir, "every");
    await mkdir(every);
    await answer([every]);
    await openTool("split-pdf");
    await pick(f.six);
    await waitFor(async () => (await text(".split-editor .pdf-editor-count")) === "6 pages", "the page count");
    assert.equal(await text(".pdf-outcome"), "Creates 6 PDFs, one for each page.");
    const names = [1, 2, 3, 4, 5, 6].map((n) => `six-page-${n}.pdf`);
    await runAndSave(every, names);
    for (const name of names) {
      qpdf("--check", path.join(every, name));
      assert.equal(qpdfFacts(path.join(every, name)).pages, 1, name);
    }

    const ranges = path.join(dir, "ranges");
    await mkdir(ranges);
    await answer([ranges]);
    await openTool("split-pdf");
    await pick(f.six);
    await waitFor(async () => (await text(".split-editor .pdf-editor-count")) === "6 pages", "the page count");
    await chooseMode("Page ranges");
    await typeInto(".pdf-field input", "5-3");
    await waitFor(async () => (await reason()) === "5-3 runs backwards. Write it as 3-5.", "the parser's reason");
    await typeInto(".pdf-field input", "1-3, 5");
    await waitFor(async () => (await text(".pdf-outcome")) === "Creates 2 PDFs: pages 1-3, page 5.", "the outcome");
    await runAndSave(ranges, ["six-pages-1-3.pdf", "six-page-5.pdf"]);
    const first = qpdfFacts(path.join(ranges, "six-pages-1-3.pdf"));
    qpdf("--check", path.join(ranges, "six-pages-1-3.pdf"));
    assert.deepEqual(first.links, [[3], [], []]);
    assert.deepEqual(first.fields, [["name", 1], ["name", 3]]);

    const picked = path.join(dir, "picked.pdf");
    await answer([picked]);
    await openTool("split-pdf");
    await pick(f.six);
    await waitFor(async () => (await text(".split-editor .pdf-editor-count")) === "6 pages", "the page count");
    await chooseMode("Pick pages");
    await waitFor(async () => (await reason()) === "Pick at least one page.", "nothing picked");
    // The pictures first: a grid still growing under the pointer can take a tap for its neighbour.
    await waitForPictures(6);
    for (const n of [2, 5]) {
      const page = await d.findElement(By.css(`.pdf-grid-page[aria-label='Page ${n}']`));
      await page.click();
      await waitFor(async () => (await page.getAttribute("aria-pressed")) === "true", `page ${n} picked`);
    }
    await waitFor(async () => (await text(".pdf-outcome")) === "Creates 1 PDF with 2 pages.", "the outcome");
    await saveScreenshot(d, "split-pick");
    await runAndSave(picked, []);
    assert.equal((await requests()).filter((r) => r.kind === "save").at(-1).defaultPath, "six-pages-2,5.pdf");
    qpdf("--check", picked);
    assert.deepEqual(qpdfFacts(picked).links, [[2], []]);
  });

  test("page pictures hold their box while they load: the grid and the run button never move", async (t) => {
    for (const slug of ["remove-pdf-pages", "split-pdf"]) {
      await openTool(slug);
      // Every frame from the pick on: the run button's top and each page picture's height.
      await d.executeScript(`window.__frames = []; const tick = () => {
        const pictures = [...document.querySelectorAll(".pdf-grid .pdf-thumb")];
        const run = document.querySelector(".run-button")?.getBoundingClientRect().top ?? null;
        window.__frames.push({ t: Math.round(performance.now()), run: run === null ? null : Math.round(run),
          heights: pictures.map((p) => Math.round(p.getBoundingClientRect().height)),
          drawn: document.querySelectorAll(".pdf-grid img").length });
        if (!window.__framesDone) requestAnimationFrame(tick); };
      window.__framesDone = false; requestAnimationFrame(tick);`);
      await pick(f.six);
      if (slug === "split-pdf") {
        await waitFor(async () => (await text(".split-editor .pdf-editor-count")) === "6 pages", "the page count");
        await chooseMode("Pick pages");
      }
      await waitForPictures(6);
      await sleep(300);
      const frames = await d.executeScript(`window.__framesDone = true; return window.__frames`);
      const withGrid = frames.filter((frame) => frame.heights.length === 6);
      const tops = [...new Set(withGrid.map((frame) => frame.run))];
      const heights = [...new Set(withGrid.flatMap((frame) => frame.heights))];
      t.diagnostic(`${slug}: ${frames.length} frames, ${withGrid.length} with the grid; run button tops ${tops.join(", ")}; ` +
        `picture heights ${heights.join(", ")}; pictures drawn ${[...new Set(withGrid.map((frame) => frame.drawn))].join(", ")}`);
      assert.ok(withGrid.length > 0 && withGrid.at(-1).drawn === 6, "the frames saw the grid and its pictures");
      assert.deepEqual(heights, [130], `${slug}: every picture keeps the 92 x 130 box, loading or drawn`);
      assert.equal(tops.length, 1, `${slug}: the run button stays where it was: ${tops.join(" -> ")}`);
    }
  });

  test("remove pages: typed pages and taps, links and fields follow the kept pages", async () => {
    const target = path.join(dir, "trimmed.pdf");
    await answer([target]);
    await openTool("remove-pdf-pages");
    await pick(f.six);
    await waitFor(async () => (await text(".remove-editor .pdf-editor-count")) === "6 pages", "the page count");
    // The run's reason follows the count a moment later on a loaded machine.
    await waitFor(async () => (await reason()) === "Pick at least one page to remove.", "the reason to pick a page");
    await typeInto(".pdf-field input", "3, 6");
    await waitForPictures(6);
    await d.findElement(By.css(".pdf-grid-page[aria-label='Remove page 4']")).click();
    await waitFor(async () => (await d.findElement(By.css(".pdf-field input")).getAttribute("value")) === "3-4, 6", "the rewritten field");
    assert.equal(await text(".pdf-outcome"), "Removes 3 pages. The new PDF keeps 3 pages, in their original order.");
    await runAndSave(target, []);
    assert.equal((await requests()).filter((r) => r.kind === "save").at(-1).defaultPath, "six-pages-removed.pdf");
    qpdf("--check", target);
    const facts = qpdfFacts(target);
    assert.equal(facts.pages, 3);
    // 1→3 pointed at a removed page and is gone; 2→5 now points at the third page.
    assert.deepEqual(facts.links, [[], [3], []]);
    assert.deepEqual(facts.fields, [["name", 1]]);
  });

  test("named destinations: merge, split and remove keep every link whose page is kept", async (t) => {
    const merged = path.join(dir, "hyper-merged.pdf");
    await answer([merged]);
    await openTool("merge-pdf");
    await pick(f.hyperA, f.hyperB);
    await runAndSave(merged, []);
    qpdf("--check", merged);
    const facts = qpdfFacts(merged);
    // Each file's names lead to its own pages; (nowhere) resolves in neither and stays a name.
    assert.deepEqual(facts.links, [
      [3, 5, 4, "name:nowhere", 6], [1], [], [2], [], [3],
      [9, 11, 10, "name:nowhere", 12], [7], [], [8], [], [9],
    ]);
    assert.deepEqual(facts.links, [...expectedLinks(f.hyperA, range(1, 6)), ...expectedLinks(f.hyperB, range(1, 6), 6)]);
    assert.equal(pdfinfoDests(merged).size, 0, "no name tree is carried over");

    const folder = path.join(dir, "hyper-split");
    await mkdir(folder);
    await answer([folder]);
    await openTool("split-pdf");
    await pick(f.hyperA);
    await waitFor(async () => (await text(".split-editor .pdf-editor-count")) === "6 pages", "the page count");
    await chooseMode("Page ranges");
    await typeInto(".pdf-field input", "1-4, 2-6");
    await runAndSave(folder, ["hyperA-pages-1-4.pdf", "hyperA-pages-2-6.pdf"]);
    const first = qpdfFacts(path.join(folder, "hyperA-pages-1-4.pdf"));
    const second = qpdfFacts(path.join(folder, "hyperA-pages-2-6.pdf"));
    assert.deepEqual(first.links, [[3, 4, "name:nowhere"], [1], [], [2]]);
    assert.deepEqual(second.links, [[], [], [1], [], [2]]);
    assert.deepEqual(second.links, expectedLinks(f.hyperA, range(2, 6)));

    const trimmed = path.join(dir, "hyper-trimmed.pdf");
    await answer([trimmed]);
    await openTool("remove-pdf-pages");
    await pick(f.hyperA);
    await waitFor(async () => (await text(".remove-editor .pdf-editor-count")) === "6 pages", "the page count");
    await typeInto(".pdf-field input", "3, 6");
    await runAndSave(trimmed, []);
    qpdf("--check", trimmed);
    assert.deepEqual(qpdfFacts(trimmed).links, [[4, 3, "name:nowhere"], [1], [2], []]);

    // Manual-sized files: 300 and 200 pages, 30 names and 30 links to names on every page.
    const bigMerged = path.join(dir, "big-merged.pdf");
    await answer([bigMerged]);
    await openTool("merge-pdf");
    await pick(f.bigA, f.bigB);
    await runAndSave(bigMerged, []);
    const bigFacts = qpdfFacts(bigMerged);
    const [inA, inB] = [qpdfFacts(f.bigA), qpdfFacts(f.bigB)];
    assert.deepEqual(bigFacts.links, [...expectedLinks(f.bigA, range(1, 300), 0, inA), ...expectedLinks(f.bigB, range(1, 200), 300, inB)]);
    t.diagnostic(`merge: ${pdfinfoDests(f.bigA).size + pdfinfoDests(f.bigB).size} names and ` +
      `${inA.links.flat().length + inB.links.flat().length} links in, ${pdfinfoDests(bigMerged).size} names and ` +
      `${liveLinks(bigFacts)} live links of ${bigFacts.links.flat().length} out`);

    const bigTrimmed = path.join(dir, "big-trimmed.pdf");
    await answer([bigTrimmed]);
    await openTool("remove-pdf-pages");
    await pick(f.bigB);
    await waitFor(async () => (await text(".remove-editor .pdf-editor-count")) === "200 pages", "the page count", 30000);
    await typeInto(".pdf-field input", "20-200");
    await runAndSave(bigTrimmed, []);
    const trimmedFacts = qpdfFacts(bigTrimmed);
    assert.deepEqual(trimmedFacts.links, expectedLinks(f.bigB, range(1, 19), 0, inB));
    t.diagnostic(`remove 20-200 of 200: ${liveLinks(trimmedFacts)} live links of ${trimmedFacts.links.flat().length} out, ` +
      `${inB.links.slice(0, 19).flat().length} on the kept pages in`);
  });

  test("split of a locked file asks first, then writes files without a password", async () => {
    const folder = path.join(dir, "locked-split");
    await mkdir(folder);
    await answer([folder]);
    await openTool("split-pdf");
    await pick(f.locked);
    await waitFor(async () => (await reason()) === "Enter the PDF's password first.", "the password reason");
    await typeInto(".pdf-password input", "open-sesame");
    await clickText(".pdf-password button", "Unlock");
    await waitFor(async () => (await text(".split-editor .pdf-editor-count")) === "2 pages", "opened");
    assert.match(await text(".split-editor"), /The new PDFs won't need a password to open\./);
    await runAndSave(folder, ["locked-page-1.pdf", "locked-page-2.pdf"]);
    assert.deepEqual((await readdir(folder)).sort(), ["locked-page-1.pdf", "locked-page-2.pdf"]);
    for (const name of await readdir(folder)) assert.match(qpdf("--show-encryption", path.join(folder, name)), /File is not encrypted/);
  });
});
