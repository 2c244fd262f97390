// Big photos through the image tools in the real web view, as a user runs them: a 45 MP PNG
// through Crop, a 50 MP JPEG through Compress, Split and Resize, then a 45 MP PNG and a 63 MP HEIC
// through Compress (the HEIC once more, cancelled part way), a 66 MP PNG through Split (2 x 2) and to a
// 1600 x 1200 PNG through Resize. For each run it prints the page's
// longest stall (a timer due every 50 ms on the page, and how late it fired) and the web process's
// memory (VmRSS and PSS from /proc) with nothing chosen before the run, at the peak (VmHWM) over
// choosing the file, its preview and the run, and 20 s after it, back on Home.
// usage: node bench/big_photos.mjs (bench/big_photos.sh sets up the display and the session bus)
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";

import { By, startVorn } from "../tests/e2e/harness.mjs";
import { fixture, run } from "../tests/e2e/image-fixtures.mjs";

const SETTLE_MS = 20_000;
const STALL_GOAL_MS = 250;
const MEMORY_GOAL_MB = 150;

// A fixture kept in the cache folder between runs, by name: they take a minute to make.
function cachedFixture(name, make) {
  const kept = path.join(process.env.VORN_BENCH_CACHE ?? "", `big-photos-v1-${name}`);
  return fixture(name, (o) => {
    if (process.env.VORN_BENCH_CACHE && existsSync(kept)) return copyFileSync(kept, o);
    make(o);
    if (!process.env.VORN_BENCH_CACHE) return;
    mkdirSync(path.dirname(kept), { recursive: true });
    copyFileSync(o, `${kept}.part`);
    renameSync(`${kept}.part`, kept);
  });
}

// Photo-like: a smooth plasma enlarged to full size with fine grain over it.
const photoArgs = (w, h) => ["-seed", "7", "-size", `${Math.round(w / 8)}x${Math.round(h / 8)}`, "plasma:orange-navy",
  "-resize", `${w}x${h}!`, "-attenuate", "0.15", "+noise", "Gaussian"];
console.log("making the photos (a few minutes, unless kept from an earlier run) ...");
const png = cachedFixture("photo45.png", (o) => run("/usr/bin/convert", ...photoArgs(8000, 5600), "-define", "png:compression-level=1", `PNG24:${o}`));
const jpeg = cachedFixture("photo50.jpg", (o) => run("/usr/bin/convert", ...photoArgs(8640, 5760), "-quality", "92", o));
const png66 = cachedFixture("photo66.png", (o) => run("/usr/bin/convert", ...photoArgs(9408, 7056), "-define", "png:compression-level=1", `PNG24:${o}`));
// Just under the HEIC/HEIF worker's 64 MP source limit.
const heic = cachedFixture("photo63.heic", (o) => {
  const source = `${o}.png`;
  run("/usr/bin/convert", ...photoArgs(9720, 6480), "-define", "png:compression-level=1", `PNG24:${source}`);
  run("heif-enc", "-q", "80", "-p", "preset=ultrafast", source, "-o", o);
  rmSync(source);
});

const vorn = await startVorn();
const d = vorn.driver;

// The web process of this session: a WebKit process below the driver that started the host.
function webProcess() {
  const parentOf = (pid) => Number(readFileSync(`/proc/${pid}/stat`, "utf8").replace(/^.*\) /s, "").split(" ")[1]);
  for (const pid of readdirSync("/proc")) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      if (!"WebKitWebProcess".startsWith(readFileSync(`/proc/${pid}/comm`, "utf8").trim())) continue;
      for (let p = Number(pid); p > 1; p = parentOf(p)) if (p === vorn.driverPid) return Number(pid);
    } catch {
      // Gone meanwhile.
    }
  }
  throw new Error("no WebKitWebProcess found below the driver");
}
const status = (pid, key) => Number(readFileSync(`/proc/${pid}/status`, "utf8").match(new RegExp(`^${key}:\\s+(\\d+) kB`, "m"))[1]);
const pss = (pid) => Number(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").match(/^Pss:\s+(\d+) kB/m)[1]);
const mb = (kb) => `${Math.round(kb / 1024)} MB`;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const state = () => d.executeScript(`return document.querySelector(".tool-widget")?.dataset.state ?? null`);
const until = async (what, test, timeoutMs) => {
  for (const end = Date.now() + timeoutMs; !(await test().catch(() => false));) {
    if (Date.now() > end) throw new Error(`waited too long for ${what}`);
    await sleep(200);
  }
};
const clickText = async (css, text) => {
  for (const e of await d.findElements(By.css(css))) if ((await e.getText()).trim() === text) return e.click();
  throw new Error(`no ${css} "${text}"`);
};
const setWidth = async (width) => {
  await until("the Width field", async () => (await field("Width")) !== null, 60_000);
  const input = await field("Width");
  await input.click();
  await d.executeScript("arguments[0].select()", input);
  await input.sendKeys(String(width), "\uE004");
};
const field = (label) => d.executeScript(`
  const l = [...document.querySelectorAll("label")].find((e) => e.textContent.trim() === arguments[0]);
  return l ? document.getElementById(l.htmlFor) : null;`, label);

// The page's stall gauge: a timer due every 50 ms; its worst lateness since the last reset.
const installGauge = () => d.executeScript(`
  if (!window.__stall) {
    const gauge = { worst: 0, last: performance.now() };
    const tick = () => {
      const now = performance.now();
      gauge.worst = Math.max(gauge.worst, now - gauge.last - 50);
      gauge.last = now;
      setTimeout(tick, 50);
    };
    setTimeout(tick, 50);
    window.__stall = gauge;
  }
  window.__stall.worst = 0;`);
const worstStall = () => d.executeScript(`return window.__stall.worst`);

const runs = [
  { tool: "Crop", slug: "crop-image", file: png, what: "45 MP PNG (8000 x 5600), whole picture",
    ready: () => d.executeScript(`return (document.querySelector(".crop-frame")?.getAttribute("aria-label") ?? "").startsWith("Crop area, 8000")`) },
  { tool: "Compress", slug: "compress-image", file: jpeg, what: "50 MP JPEG (8640 x 5760), Balanced" },
  { tool: "Split", slug: "split-image", file: jpeg, what: "50 MP JPEG, 3 strips",
    ready: () => d.executeScript(`return document.querySelector(".split-preview img") !== null`) },
  { tool: "Resize", slug: "resize-image", file: jpeg, what: "50 MP JPEG to 1600 px wide",
    set: () => setWidth(1600) },
  { tool: "Compress", slug: "compress-image", file: png, what: "45 MP PNG, Balanced" },
  { tool: "Compress", slug: "compress-image", file: heic, what: "63 MP HEIC (9720 x 6480), Balanced" },
  { tool: "Compress", slug: "compress-image", file: heic, what: "63 MP HEIC, cancelled 4 s into the run", cancelAfterMs: 4000 },
  { tool: "Split", slug: "split-image", file: png66, what: "66 MP PNG (9408 x 7056), 2 x 2",
    ready: () => d.executeScript(`return document.querySelector(".split-preview img") !== null`),
    set: () => clickText(".image-tools-presets button", "2 x 2") },
  { tool: "Resize", slug: "resize-image", file: png66, what: "66 MP PNG to a 1600 x 1200 PNG", set: () => setWidth(1600) },
];

const rows = [];
try {
  await d.manage().setTimeouts({ script: 10 * 60 * 1000 });
  await sleep(3000);
  const pid = webProcess();
  // The gauge on an idle page, for the machine's own scheduling delays under its load.
  await installGauge();
  await sleep(10_000);
  const idleStall = await worstStall();
  console.log(`the page's longest stall over 10 s with nothing running: ${Math.round(idleStall)} ms`);
  const firstRss = status(pid, "VmRSS");
  const firstPss = pss(pid);
  for (const r of runs) {
    await d.executeScript(`location.hash = "#/image-tools/${r.slug}/"`);
    await until("the tool page", async () => (await state()) === "idle", 30_000);
    await installGauge();
    await sleep(2000);
    const before = { rss: status(pid, "VmRSS"), pss: pss(pid) };
    writeFileSync(`/proc/${pid}/clear_refs`, "5");
    await installGauge();
    const t0 = Date.now();
    await d.findElement(By.css(".tool-drop input[type=file]")).sendKeys(r.file);
    await until("the file", async () => (await state()) === "ready", 120_000);
    if (r.ready) await until("the preview", r.ready, 300_000);
    if (r.set) await r.set();
    const previewStall = await worstStall();
    const previewSeconds = (Date.now() - t0) / 1000;
    await installGauge();
    const t1 = Date.now();
    await until("an enabled run button", () => d.executeScript(`const b = document.querySelector(".run-button"); return b && !b.disabled`), 60_000);
    await d.findElement(By.css(".run-button")).click();
    if (r.cancelAfterMs) {
      await until("the run", async () => (await state()) === "working", 60_000);
      await sleep(r.cancelAfterMs);
      if ((await state()) !== "working") throw new Error(`${r.tool}: the run ended before it could be cancelled`);
      await clickText(".panel-text-button", "Cancel");
      await until("the cancelled run's end", async () => (await state()) === "ready", 60_000);
    } else {
      await until("the run's end", async () => ["done", "error"].includes(await state()), 30 * 60_000);
    }
    const seconds = (Date.now() - t1) / 1000;
    const runStall = await worstStall();
    if (!r.cancelAfterMs && (await state()) !== "done") {
      throw new Error(`${r.tool}: ${await d.executeScript(`return document.querySelector(".error-message")?.textContent`)}`);
    }
    const peak = status(pid, "VmHWM");
    if (!r.cancelAfterMs) await clickText(".results-actions button", "Start over");
    await d.executeScript(`location.hash = "#/"`);
    await sleep(SETTLE_MS);
    const after = { rss: status(pid, "VmRSS"), pss: pss(pid) };
    rows.push({ ...r, before, peak, after, previewStall, previewSeconds, runStall, seconds });
    console.log(`${r.tool} (${r.what}): run ${seconds.toFixed(1)} s, page's longest stall ${Math.round(runStall)} ms` +
      ` (choosing the file and its preview: ${Math.round(previewStall)} ms over ${previewSeconds.toFixed(1)} s);` +
      ` web process VmRSS before ${mb(before.rss)}, peak ${mb(peak)}, 20 s after ${mb(after.rss)}` +
      ` (${after.rss >= before.rss ? "+" : ""}${mb(after.rss - before.rss)}); PSS before ${mb(before.pss)}, after ${mb(after.pss)}`);
  }
  const lastRss = status(pid, "VmRSS");
  const lastPss = pss(pid);
  console.log("");
  console.log(`goals: longest stall < ${STALL_GOAL_MS} ms; 20 s after, within ${MEMORY_GOAL_MB} MB of before`);
  for (const r of rows) {
    const stall = Math.max(r.runStall, r.previewStall);
    const grown = (r.after.rss - r.before.rss) / 1024;
    console.log(`  ${`${r.tool} ${r.file === png ? "45 MP PNG" : r.file === png66 ? "66 MP PNG" : r.file === heic ? "63 MP HEIC" : "50 MP JPEG"}${r.cancelAfterMs ? ", cancelled" : ""}`.padEnd(31)} stall ${String(Math.round(stall)).padStart(6)} ms ${stall < STALL_GOAL_MS ? "met   " : "MISSED"}` +
      `  memory ${mb(r.before.rss)} -> peak ${mb(r.peak)} -> ${mb(r.after.rss)} ${grown <= MEMORY_GOAL_MB ? "met" : "MISSED"}`);
  }
  console.log(`the whole session: web process VmRSS ${mb(firstRss)} before the first run, ${mb(lastRss)} 20 s after the last` +
    ` (PSS ${mb(firstPss)} -> ${mb(lastPss)})`);
} finally {
  await vorn.quit();
}
