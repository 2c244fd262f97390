// Merge and split in the real web view against qpdf on the same files, in the same run.
// Prints wall-time ratios and the web process's peak memory during the big merge.
// Run through bench/pdf-tools.sh (virtual display, private session bus).
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtemp, readFile, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { By, startVorn } from "../tests/e2e/harness.mjs";

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../web");
const { PDFDocument, StandardFonts } = createRequire(path.join(webDir, "package.json"))("@cantoo/pdf-lib");

async function textPdf(pages, label) {
  const doc = await PDFDocument.create({ updateMetadata: false });
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let i = 1; i <= pages; i++) {
    const page = doc.addPage([595.28, 841.89]);
    for (let line = 0; line < 40; line++) {
      page.drawText(`${label} page ${i} line ${line} — the quick brown fox jumps over the lazy dog`, { x: 40, y: 800 - line * 19, size: 10, font });
    }
  }
  return Buffer.from(await doc.save());
}

async function imagePdf(pages, jpegs, label) {
  const doc = await PDFDocument.create({ updateMetadata: false });
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let i = 1; i <= pages; i++) {
    const page = doc.addPage([595.28, 841.89]);
    const image = await doc.embedJpg(jpegs[i % jpegs.length]);
    page.drawImage(image, { x: 40, y: 300, width: 515, height: 386 });
    page.drawText(`${label} page ${i}`, { x: 40, y: 780, size: 18, font });
  }
  return Buffer.from(await doc.save());
}

const seconds = (ms) => (ms / 1000).toFixed(2);

function timeQpdf(args) {
  const start = performance.now();
  const result = spawnSync("qpdf", args, { stdio: ["ignore", "ignore", "pipe"] });
  if (result.status !== 0 && result.status !== 3) throw new Error(`qpdf ${args.join(" ")}: ${result.stderr}`);
  return performance.now() - start;
}

function childOf(pid, name) {
  const children = spawnSync("ps", ["-o", "pid=,comm=", "--ppid", String(pid)], { encoding: "utf8" }).stdout ?? "";
  const line = children.split("\n").find((l) => l.includes(name));
  return line ? Number(line.trim().split(/\s+/)[0]) : null;
}

async function memoryKb(pid, key) {
  const status = await readFile(`/proc/${pid}/status`, "utf8");
  return Number(new RegExp(`${key}:\\s+(\\d+)`).exec(status)?.[1] ?? 0);
}

// The high-water mark counts from the process's start (page load, the warm-up); reset it to the
// present resident size so the peak read afterwards is the measured run's own.
async function resetPeak(pid) {
  await writeFile(`/proc/${pid}/clear_refs`, "5");
}

// Picks the files through a file input the page makes, then runs the tool's engine on them.
async function runInPage(driver, slug, files, options) {
  await driver.executeScript(`
    document.getElementById("bench-input")?.remove();
    const input = document.createElement("input");
    input.type = "file"; input.multiple = true; input.id = "bench-input";
    document.body.append(input);`);
  await driver.findElement(By.id("bench-input")).sendKeys(files.join("\n"));
  return driver.executeAsyncScript(`
    const [slug, options, done] = arguments;
    import("/test-hooks.js").then(async (hooks) => {
      const engine = (await hooks.loadModule(slug)).default;
      const files = [...document.getElementById("bench-input").files];
      const start = performance.now();
      const out = await engine.run({ files, options, quality: 0, signal: new AbortController().signal,
        onProgress: () => {}, onStage: () => {} });
      done({ ms: performance.now() - start, outputs: out.length, bytes: out.reduce((n, o) => n + o.blob.size, 0) });
    }).catch((e) => done({ error: String(e?.userMessage ?? e) }));`, slug, options);
}

const dir = await mkdtemp(path.join(os.tmpdir(), "vorn-bench-pdf-"));
console.log("making the files…");
const jpegs = [];
for (let i = 0; i < 8; i++) {
  const out = path.join(dir, `img${i}.jpg`);
  execFileSync("convert", ["-seed", String(i), "-size", "1000x750", "plasma:fractal", "-quality", "85", out]);
  jpegs.push(await readFile(out));
}
const big = [];
for (let i = 0; i < 10; i++) {
  const file = path.join(dir, `images-${i}.pdf`);
  await writeFile(file, await imagePdf(50, jpegs.slice(i % 4, (i % 4) + 4), `Images ${i}`));
  big.push(file);
}
const small = [];
for (let i = 0; i < 100; i++) {
  const file = path.join(dir, `small-${String(i).padStart(3, "0")}.pdf`);
  await writeFile(file, await textPdf(1 + (i % 3), `Small ${i}`));
  small.push(file);
}
const long = path.join(dir, "long.pdf");
await writeFile(long, await textPdf(300, "Long"));
// Two manuals of 516 and 311 pages: the Debian manuals on this machine joined by qpdf when they
// are there (real manuals' fonts, object streams and links), else text pages.
async function manuals() {
  const docs = ["valgrind/valgrind_manual.pdf.gz", "nettle-dev/nettle.pdf.gz", "zlib1g-dev/crc-doc.1.0.pdf.gz"].map((f) => path.join("/usr/share/doc", f));
  const one = path.join(dir, "manual-516.pdf");
  const two = path.join(dir, "manual-311.pdf");
  try {
    const [valgrind, nettle, crc] = docs.map((gz, i) => {
      const out = path.join(dir, `doc-${i}.pdf`);
      execFileSync("sh", ["-c", 'gzip -dc "$1" > "$2"', "sh", gz, out]);
      return out;
    });
    execFileSync("qpdf", ["--empty", "--pages", valgrind, nettle, crc, "1-8", "--", one]);
    execFileSync("qpdf", ["--empty", "--pages", valgrind, "1-311", "--", two]);
    if (execFileSync("qpdf", ["--show-npages", one], { encoding: "utf8" }).trim() !== "516") throw new Error("other manuals");
    return { files: [one, two], kind: "Debian manuals" };
  } catch {
    await writeFile(one, await textPdf(516, "Manual one"));
    await writeFile(two, await textPdf(311, "Manual two"));
    return { files: [one, two], kind: "text pages" };
  }
}

// The tool page as the user meets it: the files picked, the editor's check, then the time from
// the press of Run to the offered file.
async function runFromButton(driver, slug, files) {
  await driver.executeScript(`window.__stale = true; location.hash = arguments[0]; location.reload();`, `#/pdf-tools/${slug}/`);
  const until = async (script, what, ms = 60000) => {
    const end = Date.now() + ms;
    while (Date.now() < end) {
      if (await driver.executeScript(script).catch(() => false)) return;
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error(`no ${what}`);
  };
  await until(`return !window.__stale && document.querySelector(".tool-widget")?.dataset.state === "idle"`, "tool page");
  await driver.findElement(By.css(".tool-drop input[type=file]")).sendKeys(files.join("\n"));
  await until(`const b = document.querySelector(".run-button"); return b && !b.disabled && !document.querySelector(".run-blocked")`, "run allowed");
  return driver.executeAsyncScript(`
    const done = arguments[0];
    const start = performance.now();
    document.querySelector(".run-button").click();
    const poll = () => {
      const state = document.querySelector(".tool-widget")?.dataset.state;
      if (state === "error") return done({ error: document.querySelector(".tool-widget [role=alert]")?.textContent });
      if (state === "done" && document.querySelector(".results-actions .card-button")) return done({ ms: performance.now() - start });
      setTimeout(poll, 2);
    };
    poll();`);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const sizeOf = async (files) => (await Promise.all(files.map((f) => readFile(f)))).reduce((n, b) => n + b.length, 0);

const vorn = await startVorn();
try {
  const d = vorn.driver;
  // The driver starts the host; the host's web process renders the page and runs its workers.
  // (ps shows at most 15 characters of a command's name)
  const host = childOf(vorn.driverPid, path.basename(process.env.VORN_BINARY ?? "vorn_desktop").slice(0, 15));
  const web = host ? childOf(host, "WebKitWebProces") : null;
  // Blob contents live in the network process; its growth is shown beside the web process's.
  const network = host ? childOf(host, "WebKitNetworkPr") : null;
  // Warm-up: the worker and pdf-lib load once.
  await runInPage(d, "merge-pdf", small.slice(0, 2), {});

  const rows = [];
  for (const pid of [web, network]) if (pid) await resetPeak(pid);
  const baseline = web ? await memoryKb(web, "VmRSS") : 0;
  const networkBaseline = network ? await memoryKb(network, "VmRSS") : 0;
  const mergeBig = await runInPage(d, "merge-pdf", big, {});
  if (mergeBig.error) throw new Error(mergeBig.error);
  const peak = web ? await memoryKb(web, "VmHWM") : 0;
  const networkPeak = network ? await memoryKb(network, "VmHWM") : 0;
  const qBig = timeQpdf(["--empty", "--pages", ...big, "--", path.join(dir, "q-big.pdf")]);
  rows.push(["merge 10 × 50 pages with images", mergeBig.ms, qBig, 2]);

  const mergeSmall = await runInPage(d, "merge-pdf", small, {});
  if (mergeSmall.error) throw new Error(mergeSmall.error);
  const qSmall = timeQpdf(["--empty", "--pages", ...small, "--", path.join(dir, "q-small.pdf")]);
  rows.push(["merge 100 small files", mergeSmall.ms, qSmall, 2]);

  const split = await runInPage(d, "split-pdf", [long], { mode: "every" });
  if (split.error) throw new Error(split.error);
  const qSplit = timeQpdf(["--split-pages", long, path.join(dir, "q-page-%d.pdf")]);
  rows.push([`split 300 pages into ${split.outputs} files`, split.ms, qSplit, 3]);

  const pair = await manuals();
  const fromButton = [];
  const engineOnly = [];
  const qManuals = [];
  for (let round = 0; round < 5; round++) {
    const shown = await runFromButton(d, "merge-pdf", pair.files);
    if (shown.error) throw new Error(shown.error);
    fromButton.push(shown.ms);
    const ran = await runInPage(d, "merge-pdf", pair.files, {});
    if (ran.error) throw new Error(ran.error);
    engineOnly.push(ran.ms);
    qManuals.push(timeQpdf(["--empty", "--pages", ...pair.files, "--", path.join(dir, "q-manuals.pdf")]));
  }
  rows.push([`merge 516 + 311 pages (${pair.kind}), Run to offered file`, median(fromButton), median(qManuals), 2]);
  rows.push([`the same, the engine alone`, median(engineOnly), median(qManuals), 2]);

  console.log("\n| case | Vorn s | qpdf s | ratio | goal |\n|---|---|---|---|---|");
  for (const [name, ours, theirs, goal] of rows) {
    console.log(`| ${name} | ${seconds(ours)} | ${seconds(theirs)} | ${(ours / theirs).toFixed(2)}× | ≤ ${goal}× |`);
  }
  const inputs = await sizeOf(big);
  if (web) {
    const extra = (peak - baseline) * 1024;
    const budget = inputs + mergeBig.bytes;
    console.log(`\nweb process during the big merge: ${(baseline / 1024).toFixed(0)} MB before, peak ${(peak / 1024).toFixed(0)} MB;` +
      ` inputs ${(inputs / 1048576).toFixed(1)} MB + output ${(mergeBig.bytes / 1048576).toFixed(1)} MB;` +
      ` growth ${(extra / budget).toFixed(2)}× inputs plus output (goal ≤ 3×)`);
    if (network) {
      console.log(`network process (holds the output's Blob): ${(networkBaseline / 1024).toFixed(0)} MB before, peak ${(networkPeak / 1024).toFixed(0)} MB;` +
        ` growth ${(((networkPeak - networkBaseline) * 1024) / budget).toFixed(2)}× inputs plus output`);
    }
  } else {
    console.log("\nthe web process was not found; no memory figure");
  }
} finally {
  await vorn.quit();
}
