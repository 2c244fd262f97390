// Scan benchmark in the real web view, in one run: the perspective warp of a 12 MP photo onto
// an A4 page at 300 dpi (2480 x 3508) against OpenCV's warpPerspective (bilinear) on the same
// photo and quad, the same warp as a worker request (pixels transferred both ways), and corner
// detection on the 420 px preview.
// usage: node bench/scan.mjs (bench/scan.sh sets up the display and the session bus)
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";

import { startVorn } from "../tests/e2e/harness.mjs";

const ROUNDS = Number(process.env.VORN_BENCH_ROUNDS ?? 5);
const here = path.dirname(new URL(import.meta.url).pathname);
const dir = mkdtempSync(path.join(os.tmpdir(), "vorn-scan-bench-"));
const photo = path.join(dir, "photo.jpg");
const W = 4000, H = 3000, DW = 2480, DH = 3508;
const QUAD = [1210, 260, 2830, 330, 2960, 2700, 1090, 2650];

console.log("making the 12 MP photo ...");
execFileSync("/usr/bin/python3", [path.join(here, "../tests/e2e/scan_photo.py"), photo, W, H, 1240, 1754, ...QUAD, 9].map(String));

// OpenCV on the same pixels: bilinear, constant white border, the map from the same quad.
const opencv = (threads) => JSON.parse(execFileSync("/usr/bin/python3", ["-c", `
import cv2, json, numpy as np, time
cv2.setNumThreads(${threads})
img = cv2.imread(${JSON.stringify(photo)}, cv2.IMREAD_COLOR)
img = cv2.cvtColor(img, cv2.COLOR_BGR2RGBA)
src = np.float32(${JSON.stringify(QUAD)}).reshape(4, 2)
dst = np.float32([[0, 0], [${DW}, 0], [${DW}, ${DH}], [0, ${DH}]])
m = cv2.getPerspectiveTransform(src, dst)
times = []
for _ in range(${ROUNDS}):
    t = time.perf_counter()
    cv2.warpPerspective(img, m, (${DW}, ${DH}), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_CONSTANT, borderValue=(255, 255, 255, 255))
    times.append((time.perf_counter() - t) * 1000)
print(json.dumps(times))
`], { encoding: "utf8" }));
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

const cvOne = opencv(1);
const cvAll = opencv(0);

const vorn = await startVorn();
const d = vorn.driver;
await d.manage().setTimeouts({ script: 10 * 60 * 1000 });
try {
  const base64 = readFileSync(photo).toString("base64");
  const r = await d.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const [b64, quad, W, H, DW, DH, rounds] = arguments;
    import("/test-hooks.js").then(async (hooks) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/jpeg" }));
      const canvas = new OffscreenCanvas(W, H);
      const ctx = canvas.getContext("2d", { willReadFrequently: true });
      ctx.drawImage(bitmap, 0, 0);
      const rgba = ctx.getImageData(0, 0, W, H).data;
      await hooks.loadScanKernels();
      const kernel = [], worker = [], detect = [];
      for (let i = 0; i < rounds; i++) {
        const t = performance.now();
        hooks.warpPerspective(rgba, W, H, quad, DW, DH);
        kernel.push(performance.now() - t);
      }
      for (let i = 0; i < rounds; i++) {
        const src = rgba.slice().buffer;
        const t = performance.now();
        await hooks.scanWarpWorker.call({ src, sw: W, sh: H, quadPx: quad, dw: DW, dh: DH, filter: "original" }, { transfer: [src] });
        worker.push(performance.now() - t);
      }
      const small = new OffscreenCanvas(420, 315);
      const sctx = small.getContext("2d", { willReadFrequently: true });
      sctx.drawImage(bitmap, 0, 0, 420, 315);
      const preview = sctx.getImageData(0, 0, 420, 315).data;
      let guess;
      for (let i = 0; i < rounds * 4; i++) {
        const t = performance.now();
        guess = hooks.detectDocumentQuad(preview, 420, 315);
        detect.push(performance.now() - t);
      }
      return { kernel, worker, detect, guess };
    }).then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e?.userMessage ?? e) }));`,
    base64, QUAD, W, H, DW, DH, ROUNDS);
  if (!r.ok) throw new Error(r.e);
  const { kernel, worker, detect, guess } = r.v;
  const ms = (x) => `${x.toFixed(0)} ms`;
  console.log(`12 MP photo -> A4 at 300 dpi (${DW} x ${DH}), medians of ${ROUNDS}:`);
  console.log(`  OpenCV warpPerspective, 1 thread   ${ms(median(cvOne))}`);
  console.log(`  OpenCV warpPerspective, all threads ${ms(median(cvAll))}`);
  console.log(`  Vorn warp kernel in the page        ${ms(median(kernel))}  ratio ${(median(kernel) / median(cvOne)).toFixed(2)}x (1 thread), ${(median(kernel) / median(cvAll)).toFixed(2)}x (all)`);
  console.log(`  Vorn warp worker request            ${ms(median(worker))}  ratio ${(median(worker) / median(cvOne)).toFixed(2)}x (1 thread), ${(median(worker) / median(cvAll)).toFixed(2)}x (all)`);
  console.log(`detectDocumentQuad on 420 x 315: median ${median(detect).toFixed(2)} ms over ${detect.length} runs; guess ${guess ? guess.map((v) => v.toFixed(3)).join(" ") : "none"}`);
  const truth = QUAD.map((v, i) => (i % 2 ? v / H : v / W));
  if (guess) console.log(`  worst corner error ${Math.max(...[0, 1, 2, 3].map((i) => Math.hypot((guess[2 * i] - truth[2 * i]) * 420, (guess[2 * i + 1] - truth[2 * i + 1]) * 315))).toFixed(2)} px on the preview`);
} finally {
  await vorn.quit();
}
