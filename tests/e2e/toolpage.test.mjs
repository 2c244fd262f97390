// A tool page in the real executable, driven by the scripted engine of test builds: files
// dropped through the host's drop path and picked through the file input, skipped files,
// progress and its announcements, cancel with a late engine, results and their downloads,
// errors, focus per state and the quality picker's keys. Then one real tool, from a dropped
// WEBP to the PNG on disk.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdir, mkdtemp, readFile, readdir, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { DRAG_SOURCE, dropFiles, placeVornWindow } from "./file_drag.mjs";
import { By, Key, saveScreenshot, sleep, startVorn, waitFor, windowGeometry } from "./harness.mjs";
import { fixture, run } from "./image-fixtures.mjs";

const SLUG = "webp-to-jpg";
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

// Records every text the live region says, every download link clicked (stopping the click
// there, so that nothing else acts on it) with the SHA-256 of its blob.
const INSTRUMENT = `
  window.__live = [];
  window.__downloads = [];
  const region = () => document.querySelector("[data-live-region]");
  new MutationObserver(() => {
    const text = region()?.textContent ?? "";
    if (text !== "") window.__live.push(text);
  }).observe(document.body, { subtree: true, childList: true, characterData: true });
  const hex = (buf) => Array.from(new Uint8Array(buf), (b) => b.toString(16).padStart(2, "0")).join("");
  window.addEventListener("click", (event) => {
    const a = event.target instanceof Element ? event.target.closest("a[download]") : null;
    if (!a) return;
    if (!window.__passDownloads) {
      event.preventDefault();
      event.stopImmediatePropagation();
    }
    const entry = { name: a.download, href: a.href, at: performance.now(), sha256: null, size: null };
    window.__downloads.push(entry);
    fetch(a.href).then((r) => r.arrayBuffer()).then(async (buf) => {
      entry.size = buf.byteLength;
      entry.sha256 = hex(await crypto.subtle.digest("SHA-256", buf));
    });
  }, true);
`;

describe("a tool page with the scripted engine", () => {
  let vorn;
  let d;
  let dir;
  const files = {};

  const state = () => d.executeScript(`return document.querySelector(".tool-widget")?.dataset.state ?? null`);
  const waitState = (s) => waitFor(async () => (await state()) === s, `state ${s}`);
  const live = () => d.executeScript("return window.__live.slice()");
  const focused = () => d.executeScript(`
    const e = document.activeElement;
    return e ? { tag: e.tagName.toLowerCase(), role: e.getAttribute("role"), label: e.getAttribute("aria-label"),
      text: e.textContent.trim(), type: e.getAttribute("type"), className: String(e.className) } : null;`);
  const script = (s) => d.executeScript("window.__VORN_TEST_ENGINE__ = arguments[0]; window.__VORN_TEST_ENGINE_LOG__ = [];", { slug: SLUG, ...s });
  const engineLog = () => d.executeScript("return window.__VORN_TEST_ENGINE_LOG__ ?? []");
  const recent = () => d.executeScript(`return JSON.parse(localStorage.getItem("vorn_desktop_recent_v1") ?? "[]")`);
  const click = async (css, text) => {
    const elements = await d.findElements(By.css(css));
    for (const e of elements) {
      if (text === undefined || (await e.getText()).trim() === text) return e.click();
    }
    throw new Error(`nothing matches ${css} ${text ?? ""}`);
  };
  const fileNames = () => d.executeScript(`return [...document.querySelectorAll(".file-row-name")].map((e) => e.textContent)`);

  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), "vorn-toolpage-"));
    const bytes = (n, seed) => Buffer.from(Array.from({ length: n }, (_, i) => (i * seed + 17) & 0xff));
    files.a = { path: path.join(dir, "holiday photo.webp"), bytes: bytes(5000, 31) };
    files.b = { path: path.join(dir, "b.webp"), bytes: bytes(1200, 7) };
    files.c = { path: path.join(dir, "c.webp"), bytes: bytes(300, 3) };
    files.txt = { path: path.join(dir, "notes.txt"), bytes: Buffer.from("not a picture\n") };
    for (const f of Object.values(files)) await writeFile(f.path, f.bytes);
    vorn = await startVorn();
    d = vorn.driver;
    await d.executeScript(INSTRUMENT);
    await d.executeScript(`location.hash = "#/conversion/${SLUG}/"`);
    await waitState("idle");
  });
  after(async () => { await vorn?.quit(); });

  test("idle: the page names the tool, where it runs and where results go", async () => {
    const page = await d.executeScript(`
      const t = (s) => document.querySelector(s)?.textContent.trim();
      return { category: t(".tool-page-category"), name: t("h1"), pill: t(".tool-page .status-pill"), where: t(".tool-page-where"),
        title: t(".tool-drop-title"), hint: t(".tool-drop-hint"), steps: [...document.querySelectorAll(".step")].map((e) => e.textContent),
        current: document.querySelector('.step[aria-current="step"]')?.textContent, save: t(".tool-page-save-note") };`);
    assert.deepEqual(page, {
      category: "Conversion",
      name: "WEBP to JPG",
      pill: "Runs on this PC · nothing uploaded",
      where: "Works offline. Your files stay on this computer.",
      title: "Drop WEBP files here",
      hint: "or browse your device · WEBP → JPG · up to 50 files at a time",
      steps: ["1 Add", "2 Convert", "3 Download"],
      current: "1 Add",
      save: "You choose where each result is saved. Change in Settings",
    });
    await saveScreenshot(d, "toolpage-idle");
  });

  test("a drop through the host adds the WEBP and skips the text file with the notice", { skip: !DRAG_SOURCE && "VORN_DRAG_SOURCE not set" }, async () => {
    const windowId = await placeVornWindow();
    const zone = await d.executeScript(`const r = document.querySelector(".tool-drop").getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`);
    const g = await windowGeometry(windowId);
    await dropFiles(d, [files.a.path, files.txt.path], { x: Math.round(g.x + zone.x), y: Math.round(g.y + zone.y) });
    await waitState("ready");
    assert.deepEqual(await fileNames(), ["holiday photo.webp"]);
    assert.equal(await d.findElement(By.css(".card-warning")).getText(), "Skipped 1 file that isn't WEBP.");
    await waitFor(async () => (await live()).includes("1 file added. Skipped 1 file that isn't WEBP."), "the announcement");
    const f = await focused();
    assert.equal(f.className.includes("run-button"), true, `focus on the run button, not ${JSON.stringify(f)}`);
    assert.equal(await d.findElement(By.css(".run-button")).getText(), "Convert 1 file to JPG→");
  });

  test("the file picker adds more; the list shows names and sizes", async () => {
    if ((await state()) === "idle") {
      await d.findElement(By.css(".tool-drop input[type=file]")).sendKeys(files.a.path);
      await waitState("ready");
    }
    await d.findElement(By.css(".add-more input[type=file]")).sendKeys(`${files.b.path}\n${files.txt.path}`);
    await waitFor(async () => (await fileNames()).length === 2, "two files");
    assert.deepEqual(await fileNames(), ["holiday photo.webp", "b.webp"]);
    assert.deepEqual(
      await d.executeScript(`return [...document.querySelectorAll(".file-row-size")].map((e) => e.textContent)`),
      ["5 KB", "1 KB"],
    );
    assert.equal(await d.findElement(By.css(".card-warning")).getText(), "Skipped 1 file that isn't WEBP.");
    await saveScreenshot(d, "toolpage-ready");
  });

  test("the quality picker: one tab stop, arrows step and wrap, the focus follows", async () => {
    const radios = () => d.executeScript(`return [...document.querySelectorAll('[role="radiogroup"] [role="radio"]')].map((e) => [e.textContent, e.getAttribute("aria-checked"), e.tabIndex])`);
    assert.equal(await d.executeScript(`return document.querySelector('[role="radiogroup"]').getAttribute("aria-labelledby") && document.getElementById(document.querySelector('[role="radiogroup"]').getAttribute("aria-labelledby")).textContent`), "Quality");
    assert.deepEqual(await radios(), [["Full", "true", 0], ["Balanced", "false", -1], ["Small", "false", -1]]);
    await d.findElement(By.css('[role="radio"][aria-checked="true"]')).click();
    const press = (key) => d.actions().sendKeys(key).perform();
    await press(Key.ARROW_RIGHT);
    assert.deepEqual((await radios()).map((r) => r[1]), ["false", "true", "false"]);
    assert.equal((await focused()).text, "Balanced");
    await press(Key.ARROW_UP);
    await press(Key.ARROW_LEFT);
    assert.deepEqual(await radios(), [["Full", "false", -1], ["Balanced", "false", -1], ["Small", "true", 0]]);
    assert.equal((await focused()).text, "Small");
    await press(Key.ARROW_DOWN);
    assert.equal((await focused()).text, "Full");
    await press(Key.ARROW_LEFT);
    assert.equal((await focused()).text, "Small");
  });

  test("working: progress, its steps announced once; Cancel returns at once and a late result is dropped", async () => {
    // A long pause after 55 %: the test cancels there; the engine's later 80 % must be ignored.
    // The pause outlasts a screenshot on a loaded machine (4 s did not, once).
    await script({ stepMs: 300, steps: [0.1, 0.3, 0.3, 0.55, { fraction: 0.8, pauseMs: 10000 }, 1], late: true, outputs: [{ name: "late.jpg", content: "late" }] });
    const liveBefore = (await live()).length;
    await click(".run-button");
    await waitState("working");
    const f = await focused();
    assert.deepEqual([f.role, f.label], ["group", "Converting 2 files… Processing in your browser."]);
    await waitFor(async () => (await d.executeScript(`return Number(document.querySelector('[role="progressbar"]').getAttribute("aria-valuenow"))`)) >= 55, "55 percent");
    const bar = await d.executeScript(`const b = document.querySelector('[role="progressbar"]'); return [b.getAttribute("aria-label"), b.getAttribute("aria-valuetext")];`);
    assert.deepEqual(bar, ["Converting 2 files…", "55 percent"]);
    await sleep(200);  // the bar follows the percent in 120 ms
    await saveScreenshot(d, "toolpage-working");
    await click(".panel-text-button", "Cancel");
    assert.equal(await state(), "ready", "Cancel returns at once");
    await waitFor(async () => (await live()).at(-1) === "Cancelled. Your files are still here.", "the cancel announcement");
    assert.equal((await focused()).className.includes("run-button"), true);
    // The engine ignores the signal and delivers later; nothing of it is shown.
    await waitFor(async () => (await engineLog())[0]?.delivered, "the late delivery", 20000);
    await sleep(200);
    assert.equal(await state(), "ready");
    assert.deepEqual(await fileNames(), ["holiday photo.webp", "b.webp"]);
    const said = (await live()).slice(liveBefore);
    assert.deepEqual(said.filter((t) => t.endsWith("percent")), ["25 percent", "50 percent"]);
    assert.deepEqual(await recent(), [], "the cancelled run is not listed");
    const [run] = await engineLog();
    assert.deepEqual([run.quality, run.cancelled, run.files.map((x) => [x.name, x.size, x.type])],
      [2, true, [["holiday photo.webp", 5000, "image/webp"], ["b.webp", 1200, "image/webp"]]]);
  });

  test("done: unique names, a text result, Download all handing every result to the save flow at once", async () => {
    await script({
      stepMs: 60,
      steps: [0.5, 1],
      outputs: [
        { name: "photo.jpg", type: "image/jpeg", fromInput: 0, note: "Converted at full quality." },
        { name: "photo.jpg", type: "image/jpeg", fromInput: 1 },
        { name: "photo (2).jpg", type: "image/jpeg", content: "third" },
        { name: "notes.txt", type: "text/plain", content: "hello\nworld", text: "hello\nworld" },
      ],
    });
    await click(".run-button");
    await waitState("done");
    const view = await d.executeScript(`
      const t = (s) => [...document.querySelectorAll(s)].map((e) => e.textContent.trim());
      return { heading: t(".results-heading"), note: t(".results-note"), notes: t(".results-notes"),
        rows: [...document.querySelectorAll(".download-row")].map((e) => e.getAttribute("aria-label")),
        textLabel: t(".text-result-label"), text: document.querySelector(".text-result-area")?.value,
        buttons: t(".results-actions button"), next: t('nav[aria-label="Next tools"] a'),
        nextHrefs: [...document.querySelectorAll('nav[aria-label="Next tools"] a')].map((a) => a.getAttribute("href")),
        current: document.querySelector('.step[aria-current="step"]')?.textContent };`);
    assert.deepEqual(view, {
      heading: ["Done, 4 files ready"],
      note: ["Created on this computer. Nothing left it."],
      notes: ["Converted at full quality."],
      rows: ["Download photo.jpg, 5 KB", "Download photo (2).jpg, 1 KB", "Download photo (2) (2).jpg, 5 bytes", "Download notes.txt, 11 bytes"],
      textLabel: ["notes.txt"],
      text: "hello\nworld",
      buttons: ["Download all", "Start over"],
      next: ["WEBP to PNG", "HEIC to JPG", "Image Compress"],
      nextHrefs: ["#/conversion/webp-to-png/", "#/conversion/heic-to-jpg/", "#/image-tools/compress-image/"],
      current: "3 Download",
    });
    const f = await focused();
    assert.deepEqual([f.tag, f.text], ["h2", "Done, 4 files ready"]);
    await saveScreenshot(d, "toolpage-done");

    await click(".results-actions button", "Download all");
    await waitFor(async () => (await d.executeScript("return window.__downloads.filter((x) => x.sha256).length")) === 4, "four downloads");
    const downloads = await d.executeScript("return window.__downloads");
    assert.deepEqual(downloads.map((x) => x.name), ["photo.jpg", "photo (2).jpg", "photo (2) (2).jpg", "notes.txt"]);
    assert.deepEqual(downloads.map((x) => x.sha256), [
      sha256(files.a.bytes), sha256(files.b.bytes), sha256(Buffer.from("third")), sha256(Buffer.from("hello\nworld"))]);
    assert.ok(downloads.every((x) => x.href.startsWith("blob:vorn://localhost/")), downloads[0].href);
    // Together, well inside the save flow's quiet time, so the four become one folder save.
    const spread = downloads.at(-1).at - downloads[0].at;
    assert.ok(spread < 300, `the downloads came ${spread} ms apart`);

    await click(".download-row");
    await waitFor(async () => (await d.executeScript("return window.__downloads.length")) === 5, "one more download");
    const runs = await recent();
    assert.deepEqual(runs.map((r) => [r.tool, r.count, r.local, r.saved]), [[SLUG, 2, true, false]]);
  });

  test("downloads become saves: one file through the save dialog, several into a folder", async () => {
    const answer = (list) => writeFile(path.join(vorn.dialogs, "answers.json"), JSON.stringify(list));
    const requests = async () => (await readFile(path.join(vorn.dialogs, "requests.jsonl"), "utf8").catch(() => ""))
      .trim().split("\n").filter(Boolean).map((l) => JSON.parse(l));
    const saved = (p) => readFile(p).then((b) => sha256(b), () => null);
    await d.executeScript("window.__passDownloads = true");

    await click(".results-actions button", "Start over");
    await waitState("idle");
    await d.findElement(By.css(".tool-drop input[type=file]")).sendKeys(`${files.a.path}\n${files.b.path}`);
    await waitState("ready");
    await script({ outputs: [{ name: "holiday photo.jpg", type: "image/jpeg", fromInput: 0 }] });
    await click(".run-button");
    await waitState("done");
    const single = path.join(dir, "saved photo.jpg");
    await answer([single]);
    await click(".results-actions button", "Download");
    await waitFor(async () => (await saved(single)) !== null, "the saved file");
    assert.equal(await saved(single), sha256(files.a.bytes));
    assert.deepEqual((await requests()).filter((r) => r.kind === "save").at(-1), { kind: "save", defaultPath: "holiday photo.jpg" });

    await click(".results-actions button", "Start over");
    await waitState("idle");
    await d.findElement(By.css(".tool-drop input[type=file]")).sendKeys(`${files.a.path}\n${files.b.path}`);
    await waitState("ready");
    await script({ outputs: [
      { name: "page.jpg", type: "image/jpeg", fromInput: 0 },
      { name: "page.jpg", type: "image/jpeg", fromInput: 1 },
      { name: "notes.txt", type: "text/plain", content: "new notes" },
    ] });
    await click(".run-button");
    await waitState("done");
    const folder = path.join(dir, "out");
    await mkdir(folder);
    await writeFile(path.join(folder, "notes.txt"), "already here");
    await answer([folder]);
    await click(".results-actions button", "Download all");
    // Each file is written beside its name and then renamed: wait for the names, not a count.
    const names = ["notes (2).txt", "notes.txt", "page (2).jpg", "page.jpg"];
    await waitFor(async () => JSON.stringify((await readdir(folder)).sort()) === JSON.stringify(names), "three more files in the folder", 10000);
    assert.deepEqual(
      Object.fromEntries(await Promise.all((await readdir(folder)).sort().map(async (n) => [n, await saved(path.join(folder, n))]))),
      {
        "notes (2).txt": sha256(Buffer.from("new notes")),
        "notes.txt": sha256(Buffer.from("already here")),
        "page (2).jpg": sha256(files.b.bytes),
        "page.jpg": sha256(files.a.bytes),
      });
    assert.deepEqual((await requests()).filter((r) => r.kind === "folder"),
      [{ kind: "folder", title: "Choose a folder for 3 files", defaultPath: "" }]);
    const runs = await recent();
    assert.deepEqual(runs.slice(0, 2).map((r) => [r.tool, r.count, r.saved, r.name, r.path, r.savedCount]), [
      [SLUG, 2, true, "page.jpg", path.join(folder, "page.jpg"), 3],
      [SLUG, 2, true, "saved photo.jpg", single, 1],
    ]);
    await d.executeScript("window.__passDownloads = false");
  });

  test("error: the panel takes the focus; Try again after invalid_file returns to the files", async () => {
    await click(".results-actions button", "Start over");
    await waitState("idle");
    await waitFor(async () => (await live()).at(-1) === "Cleared. Add a file to start again.", "the reset announcement");
    const f = await focused();
    assert.deepEqual([f.tag, f.type], ["input", "file"], "the drop zone's input has the focus");
    await d.findElement(By.css(".tool-drop input[type=file]")).sendKeys(files.c.path);
    await waitState("ready");

    await script({ stepMs: 30, steps: [0.4], fail: { code: "invalid_file", message: "We couldn't read c.webp. Check that it opens on your device and try again." } });
    await click(".run-button");
    await waitState("error");
    const panel = await d.executeScript(`
      const p = document.querySelector(".error-panel");
      const byId = (id) => document.getElementById(id)?.textContent;
      return [p === document.activeElement, p.getAttribute("role"), byId(p.getAttribute("aria-labelledby")), byId(p.getAttribute("aria-describedby")),
        document.querySelector('.step[aria-current="step"]')?.textContent];`);
    assert.deepEqual(panel, [true, "group", "We couldn't use this file",
      "We couldn't read c.webp. Check that it opens on your device and try again.", "2 Convert"]);
    assert.equal(await d.executeScript(`return document.querySelector("[data-live-region]").textContent`), "");
    await saveScreenshot(d, "toolpage-error");

    await click(".error-panel button", "Try again");
    await waitState("ready");
    assert.equal((await engineLog()).length, 1, "invalid_file does not re-run");

    // A failure that is not an EngineError shows the default sentence of a local tool.
    await script({ stepMs: 10, fail: { code: "foreign", message: "TypeError: x is undefined" } });
    await click(".run-button");
    await waitState("error");
    assert.equal(await d.findElement(By.css(".error-message")).getText(),
      "We couldn't read this file. Check that it opens on your device and try again.");
    assert.equal((await recent()).length, 3, "failed runs are not listed");
  });

  test("files picked on Home and handed to the tool arrive in its list", async () => {
    await d.executeScript(`location.hash = "#/"`);
    await waitFor(() => d.executeScript(`return document.querySelector('[data-testid="home-file-input"]') !== null`), "Home");
    await d.findElement(By.css('[data-testid="home-file-input"]')).sendKeys(`${files.b.path}\n${files.c.path}`);
    await waitFor(() => d.executeScript(`return document.querySelector('.home-suggestion[data-tool="${SLUG}"]') !== null`), "the suggestion");
    await click(`.home-suggestion[data-tool="${SLUG}"]`);
    await waitState("ready");
    assert.equal(await d.executeScript("return location.hash"), `#/conversion/${SLUG}/`);
    assert.deepEqual(await fileNames(), ["b.webp", "c.webp"]);
  });
});

describe("a real tool: a dropped WEBP becomes a PNG on disk", { skip: !DRAG_SOURCE && "VORN_DRAG_SOURCE not set" }, () => {
  let vorn;
  let d;
  let source;
  let webp;

  before(async () => {
    // Noise, so that any change of a pixel shows; lossless, so that the PNG must match exactly.
    source = fixture("noise.png", (out) => run("/usr/bin/convert", "-seed", "7", "-size", "97x61", "plasma:fractal", `PNG24:${out}`));
    webp = fixture("real photo.webp", (out) => run("cwebp", "-quiet", "-lossless", "-exact", source, "-o", out));
    vorn = await startVorn();
    d = vorn.driver;
    await d.executeScript(`location.hash = "#/conversion/webp-to-png/"`);
    await waitFor(() => d.executeScript(`return document.querySelector(".tool-widget")?.dataset.state === "idle"`), "the tool page");
  });
  after(async () => { await vorn?.quit(); });

  test("drop, convert, save through the dialog; the file is a valid PNG with the source's pixels", async () => {
    const state = () => d.executeScript(`return document.querySelector(".tool-widget")?.dataset.state ?? null`);
    const windowId = await placeVornWindow();
    const zone = await d.executeScript(`const r = document.querySelector(".tool-drop").getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`);
    const g = await windowGeometry(windowId);
    await dropFiles(d, [webp], { x: Math.round(g.x + zone.x), y: Math.round(g.y + zone.y) });
    await waitFor(async () => (await state()) === "ready", "the dropped file");
    assert.deepEqual(await d.executeScript(`return [...document.querySelectorAll(".file-row-name")].map((e) => e.textContent)`), ["real photo.webp"]);

    await d.findElement(By.css(".run-button")).click();
    await waitFor(async () => (await state()) === "done", "the result", 20000);
    assert.deepEqual(await d.executeScript(`return [...document.querySelectorAll(".download-row")].map((e) => e.getAttribute("aria-label").replace(/, .*/, ""))`),
      ["Download real photo.png"]);

    const saved = path.join(path.dirname(webp), "saved.png");
    await writeFile(path.join(vorn.dialogs, "answers.json"), JSON.stringify([saved]));
    for (const b of await d.findElements(By.css(".results-actions button"))) {
      if ((await b.getText()).trim() === "Download") await b.click();
    }
    await waitFor(() => readFile(saved).then((b) => b.length > 0, () => false), "the saved file", 10000);
    const requests = (await readFile(path.join(vorn.dialogs, "requests.jsonl"), "utf8")).trim().split("\n").map((l) => JSON.parse(l));
    assert.deepEqual(requests.at(-1), { kind: "save", defaultPath: "real photo.png" });

    const check = spawnSync("pngcheck", ["-q", saved], { encoding: "utf8" });
    assert.equal(check.status, 0, `pngcheck: ${check.stdout}${check.stderr}`);
    const diff = spawnSync("/usr/bin/compare", ["-metric", "AE", source, saved, "null:"], { encoding: "utf8" });
    assert.equal(`${diff.status} ${diff.stderr.trim()}`, "0 0", "no pixel differs from the source PNG");
    const runs = JSON.parse(await d.executeScript(`return localStorage.getItem("vorn_desktop_recent_v1")`));
    assert.deepEqual(runs.map((r) => [r.tool, r.count, r.saved, r.path]), [["webp-to-png", 1, true, saved]]);
  });
});
