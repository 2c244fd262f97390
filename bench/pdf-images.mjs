// PDF to PNG and Image to PDF in the real web view against Poppler's pdftoppm and img2pdf on the
// same inputs in the same run: a 50-page text PDF to PNG at the tool's default level (300 dpi),
// and twenty 12 MP JPEGs into one PDF at the default level (the JPEGs go in unchanged, as
// img2pdf does). Each case runs VORN_BENCH_ROUNDS times (default 3); medians and ratios are
// printed. The engines run as the tool page runs them; saving is left out on both sides.
// Run through bench/pdf-images.sh (virtual display, private session bus).
import { execFileSync } from "node:child_process";
import { mkdtemp, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { By, startVorn } from "../tests/e2e/harness.mjs";

const ROUNDS = Number(process.env.VORN_BENCH_ROUNDS ?? 3);
const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../web");
const { PDFDocument, StandardFonts } = createRequire(path.join(webDir, "package.json"))("@cantoo/pdf-lib");

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const seconds = (ms) => (ms / 1000).toFixed(2);
const run = (command, ...args) => execFileSync(command, args, { stdio: ["ignore", "pipe", "pipe"] });
const timed = (command, ...args) => {
  const start = performance.now();
  run(command, ...args);
  return performance.now() - start;
};

async function textPdf(pages) {
  const doc = await PDFDocument.create({ updateMetadata: false });
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let i = 1; i <= pages; i++) {
    const page = doc.addPage([595.28, 841.89]);
    page.drawText(`Chapter ${i}`, { x: 56, y: 780, size: 20, font });
    for (let line = 0; line < 44; line++) {
      page.drawText(`Page ${i}, line ${line + 1}: the quick brown fox jumps over the lazy dog, 0123456789.`, { x: 56, y: 740 - line * 15, size: 10, font });
    }
  }
  return Buffer.from(await doc.save());
}

const dir = await mkdtemp(path.join(os.tmpdir(), "vorn-bench-pdf-images-"));
console.log("making the files…");
const pdf = path.join(dir, "text-50.pdf");
await writeFile(pdf, await textPdf(50));
const jpegs = [];
for (let i = 0; i < 20; i++) {
  const out = path.join(dir, `photo-${String(i).padStart(2, "0")}.jpg`);
  // Camera-like: smooth shapes with sensor noise, about 12 MP, quality 90.
  run("/usr/bin/convert", "-seed", String(i + 1), "-size", "1000x750", "plasma:", "-resize", "4000x3000!",
    "-attenuate", "0.4", "+noise", "Gaussian", "-quality", "90", out);
  jpegs.push(out);
}

// Picks the files through a file input the page makes, then runs the tool's engine on them.
async function runInPage(driver, slug, files, options, quality = 0) {
  await driver.executeScript(`
    document.getElementById("bench-input")?.remove();
    const input = document.createElement("input");
    input.type = "file"; input.multiple = true; input.id = "bench-input";
    document.body.append(input);`);
  await driver.findElement(By.id("bench-input")).sendKeys(files.join("\n"));
  const result = await driver.executeAsyncScript(`
    const [slug, options, quality, done] = arguments;
    import("/test-hooks.js").then(async (hooks) => {
      const engine = (await hooks.loadModule(slug)).default;
      const files = [...document.getElementById("bench-input").files];
      const start = performance.now();
      const out = await engine.run({ files, options, quality, signal: new AbortController().signal,
        onProgress: () => {}, onStage: () => {} });
      done({ ms: performance.now() - start, outputs: out.length, bytes: out.reduce((n, o) => n + o.blob.size, 0) });
    }).catch((e) => done({ error: String(e?.userMessage ?? e) }));`, slug, options, quality);
  if (result.error) throw new Error(`${slug}: ${result.error}`);
  return result;
}

const vorn = await startVorn();
try {
  const d = vorn.driver;
  await d.manage().setTimeouts({ script: 20 * 60 * 1000 });
  // Warm-up: the libraries load once.
  await runInPage(d, "pdf-to-png", [pdf], { pages: "custom", range: "1" });
  await runInPage(d, "image-to-pdf", jpegs.slice(0, 1), {});

  const rows = [];
  const ours = [];
  const theirs = [];
  let outputs = 0;
  for (let r = 0; r < ROUNDS; r++) {
    const result = await runInPage(d, "pdf-to-png", [pdf], { pages: "all" });
    ours.push(result.ms);
    outputs = result.outputs;
    theirs.push(timed("pdftoppm", "-png", "-r", "300", pdf, path.join(dir, "poppler")));
  }
  rows.push([`PDF to PNG, 50 text pages at 300 dpi (${outputs} files)`, median(ours), median(theirs), "pdftoppm"]);

  ours.length = 0;
  theirs.length = 0;
  let bytes = 0;
  for (let r = 0; r < ROUNDS; r++) {
    const result = await runInPage(d, "image-to-pdf", jpegs, {});
    ours.push(result.ms);
    bytes = result.bytes;
    theirs.push(timed("img2pdf", "--pagesize", "A4", "-o", path.join(dir, "img2pdf.pdf"), ...jpegs));
  }
  rows.push([`Image to PDF, twenty 12 MP JPEGs on A4 (${(bytes / 1048576).toFixed(0)} MB)`, median(ours), median(theirs), "img2pdf"]);

  console.log(`\nmedians of ${ROUNDS} rounds\n\n| case | Vorn s | reference | reference s | ratio | goal |\n|---|---|---|---|---|---|`);
  for (const [name, a, b, reference] of rows) {
    console.log(`| ${name} | ${seconds(a)} | ${reference} | ${seconds(b)} | ${(a / b).toFixed(2)}× | ≤ 2× |`);
  }
} finally {
  await vorn.quit();
}
