// Image-tools benchmark in the real web view: Resize image of a 12 MP photo to 1600 x 1200, and
// Compress image of a 12 MP JPEG to a 500 KB limit, each timed through the tool's engine (decode,
// work, encode) against libvips and ImageMagick on the same input in the same run. Medians and
// ratios are printed; for the size limit also the same search done natively, its floor.
// usage: node bench/image_tools.mjs (bench/image_tools.sh sets up the session)
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, statSync } from "node:fs";
import os from "node:os";
import path from "node:path";

import { startVorn } from "../tests/e2e/harness.mjs";

const ROUNDS = Number(process.env.VORN_BENCH_ROUNDS ?? 3);
const TARGET_KB = 500;
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const run = (command, ...args) => execFileSync(command, args, { stdio: ["ignore", "pipe", "pipe"] });
const timed = (command, ...args) => {
  const start = process.hrtime.bigint();
  run(command, ...args);
  return Number(process.hrtime.bigint() - start) / 1e6;
};

const work = mkdtempSync(path.join(os.tmpdir(), "vorn-bench-images-"));
const photo = path.join(work, "photo.jpg");
run("/usr/bin/convert", "-seed", "1", "-size", "4000x3000", "plasma:", "-blur", "0x1", "-quality", "92", photo);

// The reference for the size limit: the highest ImageMagick quality that reaches it (found untimed).
let lo = 1;
let hi = 100;
const sizeAt = (q) => {
  const out = path.join(work, `q${q}.jpg`);
  run("/usr/bin/convert", photo, "-quality", String(q), out);
  return statSync(out).size;
};
while (lo < hi) {
  const mid = Math.ceil((lo + hi) / 2);
  if (sizeAt(mid) <= TARGET_KB * 1024) lo = mid;
  else hi = mid - 1;
}
const referenceQuality = lo;

const vorn = await startVorn();
const driver = vorn.driver;
const inPage = (body, ...args) =>
  driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const args = Array.from(arguments).slice(0, -1);
    import("/test-hooks.js").then((hooks) => (${body})(hooks, ...args))
      .then((value) => done({ ok: true, value }), (e) => done({ ok: false, error: String(e?.userMessage ?? e) }));`, ...args);

const base64 = readFileSync(photo).toString("base64");
const loaded = await inPage(`async (hooks, data) => {
  const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
  window.__benchFile = () => new File([bytes], "photo.jpg", { type: "image/jpeg", lastModified: Date.now() + Math.random() });
  return bytes.length;
}`, base64);
if (!loaded.ok) throw new Error(loaded.error);

const engineRun = (slug, options) => inPage(`async (hooks, slug, options) => {
  const engine = (await hooks.loadModule(slug)).default;
  const file = window.__benchFile();
  const start = performance.now();
  const [out] = await engine.run({ files: [file], options, quality: 1, signal: new AbortController().signal,
    onProgress: () => {}, onStage: () => {} });
  return { ms: performance.now() - start, size: out.blob.size, note: out.runNote ?? "" };
}`, slug, options);

// The size-limit search done natively with the web view's own JPEG library (one decode, the same
// qualities, one after another): about the least any page-side change could take. Its script
// reports its own time, without Python's start-up.
const searchFloor = (file, budget) => {
  const [ms, qualities] = String(run("/usr/bin/python3", path.join(import.meta.dirname, "jpeg_search_floor.py"), file, String(budget)))
    .trim()
    .split(" ");
  return { ms: Number(ms), encodes: qualities.split(",").length };
};

const rows = [];
async function measure(name, slug, options, reference, floor) {
  const ours = [];
  const theirs = [];
  const floors = [];
  let last;
  let encodes = 0;
  await engineRun(slug, options); // warm-up: loads the modules, the kernels and calibration
  for (let i = 0; i < ROUNDS; i++) {
    const result = await engineRun(slug, options);
    if (!result.ok) throw new Error(`${name}: ${result.error}`);
    last = result.value;
    ours.push(last.ms);
    theirs.push(timed(...reference));
    if (floor) {
      const f = floor();
      floors.push(f.ms);
      encodes = f.encodes;
    }
  }
  const mine = median(ours);
  const ref = median(theirs);
  const row = { name, vorn: mine, reference: ref, ratio: mine / ref, size: last.size, note: last.note };
  if (floor) row.floor = { ms: median(floors), encodes };
  rows.push(row);
}

try {
  const resized = path.join(work, "vips-resized.jpg");
  await measure("resize 4000x3000 -> 1600x1200", "resize-image", { unit: "px", width: 1600, height: 1200, lock: false },
    ["vips", "resize", photo, `${resized}[Q=92]`, "0.4"]);
  const compressed = path.join(work, "im-compressed.jpg");
  await measure(`compress to ${TARGET_KB} KB`, "compress-image", { mode: "target", targetKB: TARGET_KB, format: "keep" },
    ["/usr/bin/convert", photo, "-quality", String(referenceQuality), compressed], () => searchFloor(photo, TARGET_KB * 1024));
  console.log(`input ${photo}: ${statSync(photo).size} bytes; ImageMagick reaches ${TARGET_KB} KB at quality ${referenceQuality}`);
  for (const r of rows) {
    console.log(`${r.name.padEnd(32)} vorn ${r.vorn.toFixed(0).padStart(6)} ms  reference ${r.reference.toFixed(0).padStart(6)} ms  ratio ${r.ratio.toFixed(2)}  output ${r.size} bytes${r.note ? `  (${r.note})` : ""}`);
    if (r.floor) {
      console.log(`${"  native floor of that search".padEnd(32)} ${r.floor.ms.toFixed(0).padStart(6)} ms (libjpeg-turbo: 1 decode + ${r.floor.encodes} encodes)  floor/reference ${(r.floor.ms / r.reference).toFixed(2)}  vorn/floor ${(r.vorn / r.floor.ms).toFixed(2)}`);
    }
  }
} finally {
  await vorn.quit();
}
