// QR reading of a 12 MP photo in the real web view (decode, drawing and detection, as a run
// reads a photo, then each step timed apart) against zxing-cpp reading the same file (Debian's
// python3-zxing-cpp; only its read is timed, the file is decoded before). Then the ID-photo face analysis of a portrait:
// the vision models' load once, and the analysis of the photo. Medians are printed.
// usage: node bench/scan_qr_idphoto.mjs (bench/scan_qr_idphoto.sh sets up the session)
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";

import { startVorn } from "../tests/e2e/harness.mjs";

const ROUNDS = Number(process.env.VORN_BENCH_ROUNDS ?? 5);
const PORTRAIT = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const run = (command, ...args) => execFileSync(command, args, { stdio: ["ignore", "pipe", "pipe"] });

const ZXING_CPP = `
import json, sys, time
import zxingcpp
from PIL import Image
image = Image.open(sys.argv[1])
image.load()
times, texts = [], []
for _ in range(int(sys.argv[2])):
    start = time.perf_counter()
    found = zxingcpp.read_barcodes(image, formats=zxingcpp.BarcodeFormat.QRCode)
    times.append((time.perf_counter() - start) * 1000)
    texts = [r.text for r in found]
print(json.dumps({"times": times, "texts": texts}))
`;

const work = mkdtempSync(path.join(os.tmpdir(), "vorn-bench-qr-"));
const code = path.join(work, "code.png");
run("qrencode", "-o", code, "-s", "18", "-m", "4", "WIFI:T:WPA;S:Bench net;P:correct horse battery;;");
const photo = path.join(work, "photo.jpg");
run("/usr/bin/convert", "-seed", "3", "-size", "1000x750", "plasma:", "-resize", "4000x3000!", "-blur", "0x2",
  "(", code, "-background", "none", "-rotate", "27", ")", "-geometry", "+1400+700", "-composite", "-quality", "90", photo);
const portrait = path.join(work, "portrait.jpg");
run("/usr/bin/convert", PORTRAIT, "-quality", "95", portrait);

const reference = JSON.parse(run("/usr/bin/python3", "-c", ZXING_CPP, photo, String(ROUNDS)).toString());

const vorn = await startVorn();
const driver = vorn.driver;
const inPage = async (body, ...args) => {
  const result = await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const args = Array.from(arguments).slice(0, -1);
    import("/test-hooks.js").then((hooks) => (${body})(hooks, ...args))
      .then((value) => done({ ok: true, value }), (e) => done({ ok: false, error: String(e?.userMessage ?? e) }));`, ...args);
  if (!result.ok) throw new Error(result.error);
  return result.value;
};
const fileMaker = (name, type) => `async (hooks, data) => {
  const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
  window.__files = window.__files ?? {};
  window.__files[${JSON.stringify(name)}] = () => new File([bytes], ${JSON.stringify(name)}, { type: ${JSON.stringify(type)}, lastModified: Date.now() + Math.random() });
  return bytes.length;
}`;

try {
  await inPage(fileMaker("photo.jpg", "image/jpeg"), readFileSync(photo).toString("base64"));
  await inPage(fileMaker("portrait.jpg", "image/jpeg"), readFileSync(portrait).toString("base64"));

  const qr = await inPage(`async (hooks, rounds) => {
    const times = [];
    let texts = await hooks.readQrCodes(window.__files["photo.jpg"]()); // warm-up: loads the reader
    for (let i = 0; i < rounds; i++) {
      const start = performance.now();
      texts = await hooks.readQrCodes(window.__files["photo.jpg"]());
      times.push(performance.now() - start);
    }
    // Where the whole read's time goes, step by step as it reads: the decode straight to the first
    // try's size, drawing that on white, and the read alone (as zxing-cpp is timed).
    const decodes = [];
    const draws = [];
    const reads = [];
    for (let i = 0; i < rounds; i++) {
      const start = performance.now();
      const reduced = await hooks.decodeScanImageWithin(window.__files["photo.jpg"](), 1600, "photo.jpg");
      const decoded = performance.now();
      const { canvas } = hooks.drawToCanvas(reduced, { background: "#ffffff", readBack: true });
      canvas.getContext("2d").getImageData(0, 0, 1, 1);
      const drawn = performance.now();
      await hooks.detectQrCodes(canvas);
      reads.push(performance.now() - drawn);
      draws.push(drawn - decoded);
      decodes.push(decoded - start);
      canvas.width = 0;
      reduced.close();
    }
    return { times, texts, reads, decodes, draws };
  }`, ROUNDS);

  const face = await inPage(`async (hooks, rounds) => {
    const start = performance.now();
    await hooks.loadFaceModels();
    const load = performance.now() - start;
    const times = [];
    let last;
    for (let i = 0; i < rounds; i++) {
      const t = performance.now();
      last = await hooks.analysePhoto(window.__files["portrait.jpg"]());
      times.push(performance.now() - t);
      last.canvas.width = 0;
    }
    return { load, times, measured: last.crownMeasured };
  }`, ROUNDS);

  const mine = median(qr.times);
  const theirs = median(reference.times);
  console.log(`QR 12 MP photo (${photo}), load average ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores`);
  console.log(`  vorn readQrCodes ${mine.toFixed(0).padStart(6)} ms (decode + draw + read)  found ${JSON.stringify(qr.texts)}`);
  console.log(`  zxing-cpp read   ${theirs.toFixed(0).padStart(6)} ms (read only)            found ${JSON.stringify(reference.texts)}`);
  console.log(`  vorn read only   ${median(qr.reads).toFixed(0).padStart(6)} ms (the first try's 1600 px surface)`);
  console.log(`    of the whole read: decode to 1600 px ${median(qr.decodes).toFixed(0)} ms, drawing it on white ${median(qr.draws).toFixed(0)} ms`);
  console.log(`  ratio ${(mine / theirs).toFixed(2)} whole read, ${(median(qr.reads) / theirs).toFixed(2)} read only (goal at most 2)`);
  console.log(`ID photo analysis of the portrait (512 x 512)`);
  console.log(`  model load (both models, once) ${face.load.toFixed(0).padStart(6)} ms`);
  console.log(`  analysis first ${face.times[0].toFixed(0)} ms, median ${median(face.times).toFixed(0)} ms over ${ROUNDS}; top of head measured: ${face.measured}`);
} finally {
  await vorn.quit();
}
