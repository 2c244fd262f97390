// Imaging benchmark in the real web view against the native tools on the same input, in one run:
// HEIC to JPEG of a 12 MP photo against heif-convert, the program's own JPEG writer against cjpeg
// at the same quality on the same pixels, WebP encoding against cwebp at the same quality and
// method, the web process's peak memory over a 50-file HEIC batch, and, in a fresh window, its
// memory at rest, at the peak and 20 s after one 63 MP HEIC to WEBP conversion.
// usage: node bench/imaging.mjs (bench/imaging.sh sets up the display and the session bus)
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import path from "node:path";

import { By, startVorn } from "../tests/e2e/harness.mjs";
import { fixture, run } from "../tests/e2e/image-fixtures.mjs";

const ROUNDS = Number(process.env.VORN_BENCH_ROUNDS ?? 3);
const BATCH = Number(process.env.VORN_BENCH_BATCH_FILES ?? 50);
const JPEG_QUALITY = 92;
const WEBP_QUALITY = 80;
const WEBP_METHOD = 4; // libwebp's default, which the program's encoder keeps

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const ms = (x) => `${Math.round(x)} ms`;

function timeNative(command, args) {
  const times = [];
  for (let i = 0; i < ROUNDS; i++) {
    const t0 = process.hrtime.bigint();
    execFileSync(command, args, { stdio: "ignore" });
    times.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  return times;
}

// A fixture made by `command args...` (the output's place given as "{out}"), kept in the cache
// folder under a key of the command, its arguments and the contents of the files it reads.
function cachedFixture(name, command, ...args) {
  // Files are named without their folder, which is a new temporary one every run.
  const key = createHash("sha256").update(JSON.stringify([command, ...args.map((a) => (existsSync(a) ? path.basename(a) : a))]));
  for (const arg of args) if (existsSync(arg)) key.update(readFileSync(arg));
  const kept = path.join(process.env.VORN_BENCH_CACHE ?? "", `${key.digest("hex").slice(0, 16)}-${name}`);
  return fixture(name, (o) => {
    if (process.env.VORN_BENCH_CACHE && existsSync(kept)) return copyFileSync(kept, o);
    run(command, ...args.map((a) => a.replace("{out}", o)));
    if (!process.env.VORN_BENCH_CACHE) return;
    mkdirSync(path.dirname(kept), { recursive: true });
    copyFileSync(o, `${kept}.part`);
    renameSync(`${kept}.part`, kept);
  });
}

// A 12 MP photo-like picture: plasma texture, enlarged, with fine grain.
console.log("making the fixtures (a minute, unless kept from an earlier run) ...");
const png = cachedFixture("photo.png", "/usr/bin/convert", "-seed", "7", "-size", "1000x750", "plasma:orange-navy",
  "-resize", "4000x3000!", "-attenuate", "0.15", "+noise", "Gaussian", "PNG24:{out}");
const ppm = cachedFixture("photo.ppm", "/usr/bin/convert", png, "ppm:{out}");
const heic = cachedFixture("photo.heic", "heif-enc", "-q", "80", png, "-o", "{out}");
// 9720 x 6480, just under the worker's 64 MP source limit; three minutes to make.
const png63 = cachedFixture("photo63.png", "/usr/bin/convert", "-seed", "7", "-size", "1215x810", "plasma:orange-navy",
  "-resize", "9720x6480!", "-attenuate", "0.15", "+noise", "Gaussian", "PNG24:{out}");
const heic63 = cachedFixture("photo63.heic", "heif-enc", "-q", "80", "-p", "preset=ultrafast", png63, "-o", "{out}");
const out = path.dirname(png);

// Measured before and again after the page's runs, so that a change in the machine's load
// shows in both sides.
const measureNative = () => ({
  heic: timeNative("heif-convert", ["-q", String(JPEG_QUALITY), heic, path.join(out, "native.jpg")]),
  jpeg: timeNative("cjpeg", ["-quality", String(JPEG_QUALITY), "-outfile", path.join(out, "cjpeg.jpg"), ppm]),
  webp: timeNative("cwebp", ["-quiet", "-q", String(WEBP_QUALITY), "-m", String(WEBP_METHOD), ppm, "-o", path.join(out, "cwebp.webp")]),
});
const native = measureNative();

let vorn = await startVorn();
let d = vorn.driver;
await d.manage().setTimeouts({ script: 30 * 60 * 1000 });

function inPage(body, ...args) {
  return d.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const args = Array.from(arguments).slice(0, -1);
    import("/test-hooks.js").then((hooks) => (${body})(hooks, ...args))
      .then((value) => done({ ok: true, value }), (e) => done({ ok: false, error: String(e?.userMessage ?? e) }));`, ...args);
}
const must = (r) => {
  if (!r.ok) throw new Error(r.error);
  return r.value;
};

// The web or network process of this session: a WebKit process below the driver that started the host.
function webProcess(name = "WebKitWebProcess") {
  const parentOf = (pid) => Number(readFileSync(`/proc/${pid}/stat`, "utf8").replace(/^.*\) /s, "").split(" ")[1]);
  for (const pid of readdirSync("/proc")) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      // The kernel keeps 15 characters of the name.
      if (!name.startsWith(readFileSync(`/proc/${pid}/comm`, "utf8").trim())) continue;
      for (let p = Number(pid); p > 1; p = parentOf(p)) if (p === vorn.driverPid) return Number(pid);
    } catch {
      // Gone meanwhile.
    }
  }
  throw new Error(`no ${name} found below the driver`);
}
const status = (pid, key) => Number(readFileSync(`/proc/${pid}/status`, "utf8").match(new RegExp(`^${key}:\\s+(\\d+) kB`, "m"))[1]);
const mb = (kb) => `${(kb / 1024).toFixed(0)} MB`;

try {
  // The bytes go over as base64 text; decoding happens in the page, outside the timings.
  const heicBase64 = readFileSync(heic).toString("base64");
  const pngBase64 = readFileSync(png).toString("base64");
  // First, in a fresh web view: the batch, one picture in memory at a time. The peak is reset
  // just before it starts.
  const pid = webProcess();
  // The results' bytes (Blobs) are kept by the network process, not the web process: its growth
  // over the batch is the outputs held, told apart from the web process's peak.
  const network = webProcess("WebKitNetworkProcess");
  const hwmBefore = status(pid, "VmHWM");
  writeFileSync(`/proc/${pid}/clear_refs`, "5");
  writeFileSync(`/proc/${network}/clear_refs`, "5");
  const rssAtStart = status(pid, "VmRSS");
  const networkAtStart = status(network, "VmRSS");
  const t0 = Date.now();
  const batch = must(await inPage(`async (hooks, heic64, count) => {
    const heic = Uint8Array.from(atob(heic64), (c) => c.charCodeAt(0));
    const files = Array.from({ length: count }, (_, i) => new File([heic], "IMG_" + String(i + 1).padStart(4, "0") + ".HEIC"));
    const engine = (await hooks.loadModule("heic-to-jpg")).default;
    const out = await engine.run({ files, options: {}, quality: 0, signal: new AbortController().signal,
      onProgress: () => {}, onStage: () => {} });
    return { results: out.length, bytes: out.reduce((s, o) => s + o.blob.size, 0) };
  }`, heicBase64, BATCH));
  const batchSeconds = (Date.now() - t0) / 1000;
  const hwm = status(pid, "VmHWM");
  const networkAfter = status(network, "VmRSS");
  const networkHwm = status(network, "VmHWM");

  const page = must(await inPage(`async (hooks, heic64, png64, rounds, jpegQ, webpQ) => {
    const bytesOf = (b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const heic = bytesOf(heic64);
    const time = async (fn) => { const t0 = performance.now(); const r = await fn(); return [performance.now() - t0, r]; };
    const convert = () => hooks.convertHeic(new File([heic], "photo.heic"), { mime: "image/jpeg", quality: jpegQ / 100 });
    const [heicCold, first] = await time(convert);
    const heicTimes = [];
    for (let i = 0; i < rounds; i++) heicTimes.push((await time(convert))[0]);

    const bitmap = await createImageBitmap(new Blob([bytesOf(png64)], { type: "image/png" }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext("2d", { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    const rgba = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    const { width, height } = bitmap;
    const jpegTimes = [];
    let jpeg;
    await hooks.encodeJpegRgba(rgba, width, height, { quality: jpegQ / 100 });
    for (let i = 0; i < rounds; i++) {
      const [t, blob] = await time(() => hooks.encodeJpegRgba(rgba, width, height, { quality: jpegQ / 100 }));
      jpegTimes.push(t);
      jpeg = blob;
    }
    const webpTimes = [];
    let webp;
    await hooks.encodeWebpRgba(rgba, width, height, webpQ / 100);
    for (let i = 0; i < rounds; i++) {
      const [t, blob] = await time(() => hooks.encodeWebpRgba(rgba, width, height, webpQ / 100));
      webpTimes.push(t);
      webp = blob;
    }
    return { size: [width, height], heicCold, heicTimes, heicBytes: first.blob.size, jpegTimes, jpegBytes: jpeg.size,
             webpTimes, webpBytes: webp.size, workerMemory: hooks.heicClient?.().lastMemoryBytes,
             retireAbove: hooks.HEIC_WORKER_RETIRE_BYTES };
  }`, heicBase64, pngBase64, ROUNDS, JPEG_QUALITY, WEBP_QUALITY));

  for (const [key, times] of Object.entries(measureNative())) native[key].push(...times);
  const [w, h] = page.size;
  const rows = [
    ["HEIC to JPEG (12 MP, q" + JPEG_QUALITY + ")", median(page.heicTimes), "heif-convert", median(native.heic), 1.5],
    ["encodeJpegRgba (q" + JPEG_QUALITY + ")", median(page.jpegTimes), "cjpeg", median(native.jpeg), 3],
    ["WebP encoding (q" + WEBP_QUALITY + ", method " + WEBP_METHOD + ")", median(page.webpTimes), "cwebp", median(native.webp), 1.5],
  ];
  console.log(`picture: ${w} x ${h}; medians of ${ROUNDS} runs after a warm-up (native: ${2 * ROUNDS}, before and after)`);
  for (const [what, vornMs, tool, toolMs, goal] of rows) {
    const ratio = vornMs / toolMs;
    console.log(`${what}: vorn ${ms(vornMs)}, ${tool} ${ms(toolMs)}, ratio ${ratio.toFixed(2)}x (goal <= ${goal}x${ratio <= goal ? ", met" : ", MISSED"})`);
  }
  console.log(`  the warm-up HEIC conversion (not counted): ${ms(page.heicCold)}`);
  console.log(`  sizes: HEIC to JPEG ${page.heicBytes} bytes, encodeJpegRgba ${page.jpegBytes} bytes,` +
    ` cjpeg ${readFileSync(path.join(out, "cjpeg.jpg")).length} bytes, WebP ${page.webpBytes} bytes,` +
    ` cwebp ${readFileSync(path.join(out, "cwebp.webp")).length} bytes`);
  console.log(`HEIC batch of ${BATCH} photos (12 MP, heic-to-jpg engine): ${batch.results} results, ${batchSeconds.toFixed(1)} s;` +
    ` web process VmRSS at its start ${mb(rssAtStart)}, peak (VmHWM) during it ${mb(hwm)};` +
    ` peak before it ${mb(hwmBefore)}; one decoded picture is ${mb((w * h * 4) / 1024)};` +
    ` the ${batch.results} results (${mb(batch.bytes / 1024)}) stay in memory as the tool keeps them:` +
    ` in the network process, whose VmRSS went from ${mb(networkAtStart)} to ${mb(networkAfter)} (peak ${mb(networkHwm)}),` +
    ` which holds the ${BATCH} input files (${mb((BATCH * readFileSync(heic).length) / 1024)}) as well`);
  if (page.workerMemory !== undefined) {
    console.log(`  the HEIC worker's modules after a 12 MP photo: ${mb(page.workerMemory / 1024)}` +
      ` (a worker past ${mb(page.retireAbove / 1024)} is ended after its request)`);
  }
  console.log("  WebP: both sides on one thread (cwebp without -mt; the encoder's wasm build has no threads)," +
    " libwebp's defaults besides quality and method");
} finally {
  await vorn.quit();
}

// One big photo in a fresh window, through the tool page as a user runs it: the web process at
// rest, its peak over a 63 MP HEIC to WEBP conversion, and 20 s after it, back on Home.
vorn = await startVorn();
d = vorn.driver;
try {
  const state = () => d.executeScript(`return document.querySelector(".tool-widget")?.dataset.state ?? null`);
  const until = async (what, test, timeoutMs) => {
    for (const end = Date.now() + timeoutMs; !(await test());) {
      if (Date.now() > end) throw new Error(`waited too long for ${what}`);
      await new Promise((r) => setTimeout(r, 200));
    }
  };
  await d.executeScript(`location.hash = "#/conversion/heic-to-webp/"`);
  await until("the tool page", async () => (await state()) === "idle", 30_000);
  await d.findElement(By.css(".tool-drop input[type=file]")).sendKeys(heic63);
  await until("the file", async () => (await state()) === "ready", 30_000);
  await new Promise((r) => setTimeout(r, 5000));
  const pid = webProcess();
  const idle = status(pid, "VmRSS");
  writeFileSync(`/proc/${pid}/clear_refs`, "5");
  const t0 = Date.now();
  await d.findElement(By.css(".run-button")).click();
  await until("the run's end", async () => ["done", "error"].includes(await state()), 30 * 60_000);
  const seconds = (Date.now() - t0) / 1000;
  if ((await state()) !== "done") throw new Error(await d.executeScript(`return document.querySelector(".error-message")?.textContent`));
  const peak = status(pid, "VmHWM");
  await d.executeScript(`location.hash = "#/"`);
  await new Promise((r) => setTimeout(r, 20_000));
  const after = status(pid, "VmRSS");
  const grown = after - idle;
  console.log(`one 63 MP HEIC to WEBP in the tool (9720 x 6480, ${mb(readFileSync(heic63).length / 1024)}, ${seconds.toFixed(1)} s):` +
    ` web process VmRSS at rest with the file chosen ${mb(idle)}, peak (VmHWM) ${mb(peak)},` +
    ` 20 s later on Home ${mb(after)} (${grown >= 0 ? "+" : ""}${mb(grown)}; goal <= +150 MB${grown <= 150 * 1024 ? ", met" : ", MISSED"})`);
} finally {
  await vorn.quit();
}
