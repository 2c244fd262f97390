// The HEIC and WEBP conversion tools in the real executable: HEIC and WEBP files dropped through the
// host's drop path or picked, converted by the real engines, saved through the scripted save
// and folder dialogs; the written files decode with the Debian tools; damaged files fail with
// their sentences alone and are skipped with the run note inside a batch.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { DRAG_SOURCE, dropFilesOn, placeVornWindow } from "./file_drag.mjs";
import { BINARY, By, savedFiles, saveScreenshot, sleep, startVorn, waitFor } from "./harness.mjs";
import { fixture, fixtureDir, p3ToSrgb, run, writeP3Profile } from "./image-fixtures.mjs";

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");
const size = (file) => run("/usr/bin/identify", "-format", "%w %h", file).toString();
// One pixel of a written file as the Debian tools decode it.
const pixelAt = (file, x, y) => [...run("/usr/bin/convert", file, "-crop", `1x1+${x}+${y}`, "-depth", "8", "rgba:-")];

const cut = (source, name, keep) => fixture(name, (o) => {
  const bytes = readFileSync(source);
  writeFileSync(o, bytes.subarray(0, Math.floor(bytes.length * keep)));
});

describe("the conversion tools end to end", () => {
  let vorn;
  let d;
  let out;
  const f = {};

  const state = () => d.executeScript(`return document.querySelector(".tool-widget")?.dataset.state ?? null`);
  const waitState = (s, timeoutMs) => waitFor(async () => (await state()) === s, `state ${s}`, timeoutMs);
  const answer = (list) => writeFile(path.join(vorn.dialogs, "answers.json"), JSON.stringify(list));
  const requests = async () => (await readFile(path.join(vorn.dialogs, "requests.jsonl"), "utf8").catch(() => ""))
    .trim().split("\n").filter(Boolean).map((l) => JSON.parse(l));
  const click = async (css, text) => {
    for (const e of await d.findElements(By.css(css))) {
      if (text === undefined || (await e.getText()).trim() === text) return e.click();
    }
    throw new Error(`nothing matches ${css} ${text ?? ""}`);
  };
  const text = (css) => d.executeScript(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim())`, css);

  async function openTool(slug) {
    await d.executeScript(`location.hash = "#/conversion/${slug}/"`);
    await waitFor(async () => (await d.executeScript(`return location.hash`)) === `#/conversion/${slug}/`, slug);
    await reset();
  }
  async function reset() {
    // The tool page is a chunk of its own, loaded when first shown.
    await waitFor(async () => (await state()) !== null, "the tool widget");
    if ((await state()) !== "idle") await click(".results-actions button", "Start over");
    await waitState("idle");
  }
  const pick = async (paths) => {
    await d.findElement(By.css(".tool-drop input[type=file]")).sendKeys(paths.join("\n"));
    await waitState("ready");
  };
  const convert = async (timeoutMs = 30000) => {
    await click(".run-button");
    await waitFor(async () => ["done", "error"].includes(await state()), "the run's end", timeoutMs);
    return state();
  };
  // "Download all" (or the one "Download") into the folder the dialog answers; resolves with its file names.
  const saveAllInto = async (folder, count) => {
    await mkdir(folder, { recursive: true });
    await answer([folder]);
    await click(".results-actions button", "Download all");
    await waitFor(async () => (await savedFiles(folder)).length === count, `${count} files in ${folder}`);
    return savedFiles(folder);
  };

  before(async () => {
    out = path.join(fixtureDir, "saved");
    const png = fixture("gradient.png", (o) => run("/usr/bin/convert", "-size", "64x48", "gradient:orange-navy", `PNG24:${o}`));
    f.small = fixture("IMG_0001.HEIC", (o) => run("heif-enc", "-q", "90", png, "-o", o));
    const big = fixture("big.png", (o) => run("/usr/bin/convert", "-size", "4000x3000", "gradient:orange-navy", "-swirl", "200", `PNG24:${o}`));
    f.big = fixture("IMG_12MP.heic", (o) => run("heif-enc", "-q", "80", "-p", "preset=ultrafast", big, "-o", o));
    const solid = fixture("p3-solid.png", (o) =>
      run("/usr/bin/convert", "-size", "96x64", "xc:rgb(200,100,50)", "-profile", writeP3Profile(), `PNG24:${o}`));
    f.p3 = fixture("p3.heic", (o) => run("heif-enc", "-q", "95", solid, "-o", o));
    f.cutHeic = cut(f.small, "cut.heic", 0.7);
    f.webpA = fixture("a.webp", (o) => run("cwebp", "-quiet", "-q", "90", png, "-o", o));
    const clear = fixture("clear.png", (o) => run("/usr/bin/convert", "-size", "80x60", "xc:none", "-fill", "rgb(20,140,60)",
      "-draw", "rectangle 0,0 39,59", `PNG32:${o}`));
    f.webpB = fixture("half-clear.webp", (o) => run("cwebp", "-quiet", "-q", "90", "-exact", clear, "-o", o));
    f.cutWebp = cut(f.webpA, "cut.webp", 0.6);
    f.junkWebp = fixture("junk.webp", (o) => writeFileSync(o, Buffer.from("RIFF\x10\0\0\0WEBPVP8 \x04\0\0\0abcd", "latin1")));
    // Lossless, one colour (clear), no palette, 28 bytes: a valid file that this web view's own
    // decoder refuses.
    const flat = fixture("flat.png", (o) => run("/usr/bin/convert", "-size", "100x100", "xc:none", `PNG32:${o}`));
    f.flatWebp = fixture("one-colour.webp", (o) => run("cwebp", "-quiet", "-lossless", "-exact", "-z", "9", flat, "-o", o));
    f.junkHeic = fixture("notes.heic", (o) => writeFileSync(o, "just some notes, not a photo\n"));
    vorn = await startVorn();
    d = vorn.driver;
  });
  after(async () => { await vorn?.quit(); });

  test("heic-to-jpg: a 12 MP photo dropped on the tool is saved through the save dialog and decodes with djpeg",
    { skip: !DRAG_SOURCE && "VORN_DRAG_SOURCE not set" }, async () => {
      await openTool("heic-to-jpg");
      const windowId = await placeVornWindow();
      await dropFilesOn(d, windowId, ".tool-drop", [f.big]);
      await waitState("ready");
      const started = Date.now();
      assert.equal(await convert(60000), "done", (await text(".error-message")).join());
      const seconds = (Date.now() - started) / 1000;
      const target = path.join(out, "photo.jpg");
      await mkdir(out, { recursive: true });
      await answer([target]);
      await click(".results-actions button", "Download");
      await waitFor(async () => (await readFile(target).catch(() => null)) !== null, "the saved JPEG", 15000);
      assert.deepEqual((await requests()).filter((r) => r.kind === "save").at(-1), { kind: "save", defaultPath: "IMG_12MP.jpg" });
      run("djpeg", "-outfile", "/dev/null", target);
      assert.equal(size(target), "4000 3000");
      // The swirl's centre is the gradient's middle, neither end colour.
      const centre = pixelAt(target, 2000, 1500);
      assert.ok(centre[0] > 60 && centre[2] > 40, `centre ${centre}`);
      console.log(`12 MP HEIC to JPG in the tool: ${seconds.toFixed(1)} s`);
    });

  test("heic-to-png: the Display P3 photo is saved in sRGB, as RGB without alpha, and passes pngcheck", async () => {
    await openTool("heic-to-png");
    await pick([f.p3]);
    assert.equal(await convert(), "done");
    const target = path.join(out, "p3.png");
    await answer([target]);
    await click(".results-actions button", "Download");
    await waitFor(async () => (await readFile(target).catch(() => null)) !== null, "the saved PNG");
    run("pngcheck", target);
    // The program's own writer keeps an opaque photo at 3 bytes a pixel (colour type 2).
    assert.equal(readFileSync(target)[25], 2, "IHDR colour type");
    const expected = p3ToSrgb([200, 100, 50]);
    const got = pixelAt(target, 48, 32).slice(0, 3);
    // Lossy HEVC of a flat colour, then rounding: within 3 of the exact conversion.
    got.forEach((v, i) => assert.ok(Math.abs(v - expected[i]) <= 3, `${got} vs ${expected}`));
    assert.notDeepEqual(got, [200, 100, 50], "the P3 values were converted, not copied");
  });

  test("heic-to-webp: a batch skips the damaged photo with the run note and saves the others into a folder", async () => {
    await openTool("heic-to-webp");
    await pick([f.small, f.cutHeic, f.p3]);
    assert.equal(await convert(), "done");
    assert.deepEqual(await text(".results-notes"),
      ["1 file was not converted. We couldn't read cut.heic. It is damaged or incomplete."]);
    const folder = path.join(out, "webp");
    const names = await saveAllInto(folder, 2);
    assert.deepEqual(names, ["IMG_0001.webp", "p3.webp"]);
    for (const n of names) run("dwebp", "-quiet", path.join(folder, n), "-o", "/dev/null");
    assert.equal(size(path.join(folder, "IMG_0001.webp")), "64 48");
    assert.deepEqual((await requests()).filter((r) => r.kind === "folder").at(-1),
      { kind: "folder", title: "Choose a folder for 2 files", defaultPath: "" });
    await saveScreenshot(d, "conversions-heic-batch");
  });

  test("heic-to-webp: during a long conversion the progress panel changes every few seconds", async () => {
    await openTool("heic-to-webp");
    await pick([f.big]);
    // Every stage the panel names, however short: a quick decode can end between two readings.
    await d.executeScript(`window.__activities = [];
      new MutationObserver(() => {
        const line = document.querySelector(".progress-panel .progress-activity")?.textContent ?? "";
        if (line !== "" && window.__activities.at(-1) !== line) window.__activities.push(line);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
    await click(".run-button");
    // What the panel shows, read a few times a second until the run ends.
    const seen = [];
    let shot;
    for (const end = Date.now() + 90000; Date.now() < end;) {
      const now = await d.executeScript(`const p = document.querySelector(".progress-panel");
        return p && [p.querySelector(".progress-percent").textContent, p.querySelector(".progress-activity")?.textContent ?? ""];`);
      if (!now) break;
      const [percent, activity] = now;
      if (seen.at(-1)?.text !== percent + activity) seen.push({ at: Date.now(), text: percent + activity, activity });
      if (!shot && activity.startsWith("Writing the WEBP file…")) shot = await saveScreenshot(d, "conversions-heic-webp-writing");
      await sleep(200);
    }
    await waitFor(async () => ["done", "error"].includes(await state()), "the run's end", 60000);
    assert.equal(await state(), "done", (await text(".error-message")).join());
    const seconds = (seen.at(-1).at - seen[0].at) / 1000;
    const longestStill = Math.max(...seen.slice(1).map((s, i) => s.at - seen[i].at)) / 1000;
    console.log(`12 MP HEIC to WEBP: ${seen.length} changes of the panel over ${seconds.toFixed(1)} s, ` +
      `longest without one ${longestStill.toFixed(1)} s; ${seen.map((s) => s.text).join(" | ")}`);
    // How long the encode takes depends on the machine; the seconds it counts are the panel's own.
    assert.ok(shot, "the WEBP encode is named");
    const named = await d.executeScript("return window.__activities");
    assert.ok(named.some((line) => line.startsWith("Reading the photo…")), `the decode is named: ${named.join(" | ")}`);
    assert.ok(longestStill <= 3, `the panel stood still for ${longestStill} s`);
  });

  test("a damaged HEIC alone gives its sentence and nothing is saved", async () => {
    await openTool("heic-to-jpg");
    const before = (await requests()).length;
    for (const [file, message] of [
      [f.cutHeic, "We couldn't read cut.heic. It is damaged or incomplete."],
      [f.junkHeic, "We couldn't read notes.heic. It doesn't look like a HEIC or HEIF photo, or it is damaged."],
    ]) {
      await reset();
      await pick([file]);
      assert.equal(await convert(), "error");
      assert.deepEqual(await text(".error-message"), [message]);
    }
    assert.equal((await requests()).length, before, "no dialog opened");
  });

  test("webp-to-jpg and webp-to-png: batches with damaged files save the others; alone each gives its sentence", async () => {
    for (const [slug, ext, check] of [["webp-to-jpg", "jpg", (p) => run("djpeg", "-outfile", "/dev/null", p)],
      ["webp-to-png", "png", (p) => run("pngcheck", p)]]) {
      await openTool(slug);
      await pick([f.webpA, f.cutWebp, f.webpB, f.junkWebp]);
      assert.equal(await convert(), "done");
      assert.deepEqual(await text(".results-notes"), [
        "2 files were not converted. We couldn't read cut.webp. It is damaged or incomplete. " +
        "We couldn't read junk.webp. Check that it opens on your device and try again."]);
      const folder = path.join(out, slug);
      const names = await saveAllInto(folder, 2);
      assert.deepEqual(names, [`a.${ext}`, `half-clear.${ext}`]);
      for (const n of names) check(path.join(folder, n));
      const right = pixelAt(path.join(folder, `half-clear.${ext}`), 70, 30);
      if (ext === "jpg") assert.ok(right.slice(0, 3).every((v) => v >= 250), `white behind the clear half: ${right}`);
      else assert.equal(right[3], 0, "the clear half stays clear");

      await reset();
      await pick([f.cutWebp]);
      assert.equal(await convert(), "error");
      assert.deepEqual(await text(".error-message"), ["We couldn't read cut.webp. It is damaged or incomplete."]);
    }
  });

  test("webp-to-png: a WebP the web view refuses is read with libwebp and gives dwebp's picture", async () => {
    const refused = await d.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      createImageBitmap(new Blob([new Uint8Array(arguments[0])], { type: "image/webp" }))
        .then((b) => done(b.width === 0), () => done(true));`, [...(await readFile(f.flatWebp))]);
    assert.ok(refused, "the web view's own decoder refuses the file");
    await openTool("webp-to-png");
    await pick([f.flatWebp]);
    assert.equal(await convert(), "done", String(await text(".error-message")));
    const target = path.join(out, "one-colour.png");
    await answer([target]);
    await click(".results-actions button", "Download");
    await waitFor(async () => (await readFile(target).catch(() => null)) !== null, "the saved PNG");
    assert.deepEqual((await requests()).filter((r) => r.kind === "save").at(-1), { kind: "save", defaultPath: "one-colour.png" });
    run("pngcheck", target);
    const reference = path.join(fixtureDir, "one-colour-dwebp.png");
    run("dwebp", "-quiet", f.flatWebp, "-o", reference);
    const rgba = (file) => run("/usr/bin/convert", file, "-depth", "8", "rgba:-");
    assert.equal(size(target), "100 100");
    assert.ok(rgba(target).equals(rgba(reference)), "the same pixels as dwebp");
  });

  test("the saved files are the results' bytes", async () => {
    // The folder save of webp-to-png wrote exactly what the engine made: convert again in the page and compare.
    const hashes = await d.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      import("/test-hooks.js").then(async (hooks) => {
        const engine = (await hooks.loadModule("webp-to-png")).default;
        const bytes = new Uint8Array(arguments[0]);
        const [o] = await engine.run({ files: [new File([bytes], "a.webp", { type: "image/webp" })], options: {}, quality: 0,
          signal: new AbortController().signal, onProgress: () => {}, onStage: () => {} });
        const digest = await crypto.subtle.digest("SHA-256", await o.blob.arrayBuffer());
        done(Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join(""));
      }, (e) => done(String(e)));`, [...(await readFile(f.webpA))]);
    assert.equal(hashes, sha256(await readFile(path.join(out, "webp-to-png", "a.png"))));
  });

  // The build output beside the executable is what the asset table was made from.
  const dist = BINARY && path.join(path.dirname(BINARY), "web-dist");
  test("the WebP codecs' wasm ships once, under /vendor/", { skip: !(dist && existsSync(dist)) && "no build output" }, () => {
    assert.deepEqual(readdirSync(path.join(dist, "assets")).filter((n) => n.startsWith("webp_") && n.endsWith(".wasm")), []);
    assert.deepEqual(readdirSync(path.join(dist, "vendor", "@jsquash", "webp@1.5.0")).sort(),
      ["webp_dec.wasm", "webp_enc.wasm", "webp_enc_simd.wasm"]);
  });
});
