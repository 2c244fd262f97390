// A phone-sized photo (45 MP) through Crop in the real executable: the page stays free while the
// picture is decoded and cut, Cancel ends the run and its work within a second, and a run left to
// finish writes the crop fitted to the browser's limit.
import assert from "node:assert/strict";
import { mkdtemp } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { By, saveAllResults, saveScreenshot, sleep, startVorn, waitFor, waitWidgetState, widgetState } from "./harness.mjs";
import { fixture, run } from "./image-fixtures.mjs";

const identify = (file) => run("identify", "-format", "%m %w %h\n", `${file}[0]`).toString().trim().split("\n")[0].split(" ");
const WIDTH = 8000;
const HEIGHT = 5600;

describe("a 45 MP photo through Crop", () => {
  let vorn;
  let d;
  let photo;
  let out;

  before(async () => {
    out = await mkdtemp(path.join(os.tmpdir(), "vorn-big-photos-"));
    // Photo-like: a smooth plasma enlarged to 45 MP with fine grain, which a PNG decoder pays for.
    photo = fixture("big.png", (o) =>
      run("/usr/bin/convert", "-seed", "7", "-size", "1000x700", "plasma:orange-navy", "-resize", `${WIDTH}x${HEIGHT}!`,
        "-attenuate", "0.15", "+noise", "Gaussian", "-define", "png:compression-level=1", `PNG24:${o}`));
    vorn = await startVorn();
    d = vorn.driver;
    await d.executeScript(`localStorage.setItem("vorn_desktop_prefs_v1", JSON.stringify({ analytics: "off" }))`);
  });
  after(async () => { await vorn?.quit(); });

  const state = () => widgetState(d);
  const imagingWorker = () => d.executeAsyncScript(`const done = arguments[arguments.length - 1];
    import("/test-hooks.js").then((h) => { const c = h.imagingClient(); done({ running: c.worker !== null, pending: c.pending.size }); },
      (e) => done({ error: String(e) }));`);

  test("Cancel during the crop ends the run and its worker within a second; a finished run is fitted to 16 MP", async () => {
    await d.executeScript(`location.hash = "#/image-tools/crop-image/"`);
    await waitWidgetState(d, "idle");
    await d.findElement(By.css(".tool-drop input[type=file]")).sendKeys(photo);
    await waitWidgetState(d, "ready", 60000);
    const label = () => d.executeScript(`return document.querySelector(".crop-frame")?.getAttribute("aria-label") ?? ""`);
    await waitFor(async () => (await label()).startsWith(`Crop area, ${WIDTH} by ${HEIGHT} pixels.`), "the photo's preview", 90000);
    await saveScreenshot(d, "big-photo-crop-editor");

    await d.findElement(By.css(".run-button")).click();
    await waitWidgetState(d, "working", 10000);
    // Well into the decode and the drawing of the picture.
    await sleep(1500);
    assert.equal(await state(), "working", "the crop is still at work");
    await saveScreenshot(d, "big-photo-crop-running");
    const cancel = await waitFor(async () => {
      for (const e of await d.findElements(By.css(".panel-text-button"))) if ((await e.getText()).trim() === "Cancel") return e;
      return null;
    }, "the Cancel button");
    // The page notes when the run leaves "working", on the clock this side reads too: what the
    // driver adds in answering is not counted, a page that is not free to take the press is.
    await d.executeScript(`const w = document.querySelector(".tool-widget"); window.__endedAt = undefined;
      new MutationObserver((_, o) => { if (w.dataset.state !== "working") { window.__endedAt = Date.now(); o.disconnect(); } })
        .observe(w, { attributes: true });`);
    const pressed = Date.now();
    await d.executeScript("arguments[0].click()", cancel);
    await waitFor(async () => (await state()) === "ready", "the cancelled run's end", 60000);
    const took = (await d.executeScript("return window.__endedAt")) - pressed;
    assert.ok(took < 1000, `Cancel took ${took} ms`);
    assert.deepEqual(await imagingWorker(), { running: false, pending: 0 }, "the worker doing the crop was ended");

    await d.findElement(By.css(".run-button")).click();
    await waitFor(async () => ["done", "error"].includes(await state()), "the run's end", 240000);
    assert.equal(await state(), "done", await d.executeScript(`return document.querySelector(".error-message")?.textContent ?? ""`));
    const saved = await saveAllResults(vorn, path.join(out, "run"), 1);
    const scale = Math.sqrt(16_777_216 / (WIDTH * HEIGHT));
    assert.deepEqual(identify(saved["big-cropped.png"]), ["PNG", String(Math.floor(WIDTH * scale)), String(Math.floor(HEIGHT * scale))]);
  });
});
