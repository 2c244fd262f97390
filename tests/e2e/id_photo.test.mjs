// ID photo maker in the real executable: a public-domain portrait (shipped with Debian's
// python3-skimage) made into US 2 x 2 in, Schengen and Canada photos, measured again on the
// written JPEG by OpenCV (id_photo_measure.py), not by the program's own face analysis; the
// JPEG's resolution and size; the print sheets; and a photo without a face.
import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { copyFile, mkdir, mkdtemp, readFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";

import { ARTIFACTS, By, goTo, startVorn, waitFor, clickByText, saveAllResults, waitWidgetState, pressRun } from "./harness.mjs";
import { fixture, run } from "./image-fixtures.mjs";

const PORTRAIT = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
// Rows of the portrait marked by hand on the picture: the top of the hair and the bottom of the
// chin, each good to about 2 px of a 161 px head. With the matching's 1 %, a head share
// measured below is good to about 2.5 % of itself (0.015 on a share of 0.6).
const CROWN_Y = 16;
const CHIN_Y = 177;
const MEASURE = path.join(path.dirname(fileURLToPath(import.meta.url)), "id_photo_measure.py");

/** Copies of a photo on a sheet: bands of non-white columns times bands of non-white rows. */
const COUNT_COPIES = `
import sys
import numpy as np
from PIL import Image
a = np.asarray(Image.open(sys.argv[1]).convert("RGB")).astype(int)
ink = (a < 230).any(axis=2)
def bands(v):
    n, inside = 0, False
    for x in v:
        if x and not inside: n += 1
        inside = bool(x)
    return n
print(bands(ink.any(axis=0)) * bands(ink.any(axis=1)))
`;

describe("ID photo maker in the real executable", () => {
  let vorn;
  let d;
  let out;
  const f = {};
  let saves = 0;

  const waitState = (s, ms) => waitWidgetState(d, s, ms);
  const clickText = (css, text) => clickByText(d, css, text);
  const open = async (file) => {
    await goTo(d, "#/");
    await d.executeScript(`location.hash = "#/smart-scan/id-photo-maker/"`);
    await waitState("idle");
    await d.findElement(By.css(".tool-drop input[type=file]")).sendKeys(file);
    await waitState("ready");
  };
  const pickFormat = (label) => clickText('[role="option"]', label);
  const runTool = () => pressRun(d, "id-photo", 120000);
  const saveAll = (count) => saveAllResults(vorn, path.join(out, `run-${++saves}`), count);
  /** Crown, chin and eye rows of a saved JPEG, measured by OpenCV against the marked portrait. */
  const measure = (file) => JSON.parse(run("/usr/bin/python3", MEASURE, PORTRAIT, String(CROWN_Y), String(CHIN_Y), file).toString());
  const exif = (file) => run("exiftool", "-s", "-s", "-s", "-XResolution", "-YResolution", "-ResolutionUnit", "-ImageSize", file).toString().trim().split("\n");

  before(async () => {
    assert.ok(existsSync(PORTRAIT), "python3-skimage's portrait");
    out = await mkdtemp(path.join(os.tmpdir(), "vorn-idphoto-"));
    f.portrait = fixture("portrait.jpg", (o) => run("/usr/bin/convert", PORTRAIT, "-quality", "95", o));
    f.noFace = fixture("wall.png", (o) => run("/usr/bin/convert", "-seed", "8", "-size", "600x800", "plasma:", `PNG24:${o}`));
    vorn = await startVorn();
    d = vorn.driver;
    await d.executeScript(`localStorage.setItem("vorn_desktop_prefs_v1", JSON.stringify({ analytics: "off" }))`);
  });
  after(async () => { await vorn?.quit(); });

  for (const [label, id, stem, px, maxKb, head, eyes, sheet, copies] of [
    ["US passport and visa (2 x 2 in)", "us-2x2", "id-photo-50_8x50_8mm", "600x600", 240, [0.5, 0.69], [0.31, 0.44], "4x6 in print (JPG)", 2],
    ["Schengen visa (35 x 45 mm)", "schengen", "id-photo-35x45mm", "413x531", 500, [0.711, 0.8], null, "A4 print sheet (PDF)", 16],
    ["Canada passport (50 x 70 mm)", "canada", "id-photo-50x70mm", "591x827", 200, [0.443, 0.514], null, "Digital photo only", 0],
  ]) {
    test(`the portrait becomes a ${id} photo inside the bands, at 300 dpi within ${maxKb} KB${copies ? ", with its sheet" : ""}`, async () => {
      await open(f.portrait);
      await pickFormat(label);
      await waitFor(() => d.executeScript(`return document.querySelector(".idphoto-preview img")?.getAttribute("alt")`), "the preview", 60000);
      assert.equal(await d.executeScript(`return document.querySelector(".idphoto-preview img").getAttribute("alt")`), `Preview of your ${label} photo`);
      await clickText(".segmented-option", sheet);
      assert.equal(await runTool(), "done");
      const saved = await saveAll(copies > 0 ? 2 : 1);
      const photo = saved[`${stem}.jpg`];
      assert.ok(photo, Object.keys(saved).join(", "));
      assert.deepEqual(exif(photo), ["300", "300", "inches", px]);
      assert.ok((await readFile(photo)).length <= maxKb * 1024);

      await mkdir(ARTIFACTS, { recursive: true });
      await copyFile(photo, path.join(ARTIFACTS, `id-photo-${id}.jpg`));
      const m = measure(photo);
      const share = (m.chinY - m.crownY) / m.height;
      const eyeLine = m.eyeY / m.height;
      console.log(`${id}: head ${share.toFixed(3)} (crown ${(m.crownY / m.height).toFixed(3)}, chin ${(m.chinY / m.height).toFixed(3)}), ` +
        `eyes ${eyeLine.toFixed(3)}, scale ${m.scale.toFixed(3)} (face box ${m.scaleByBox.toFixed(3)}), match ${m.score.toFixed(2)}`);
      assert.ok(share >= head[0] && share <= head[1], `head ${share.toFixed(3)} in ${head}`);
      assert.ok(m.crownY >= 0 && m.chinY <= m.height, "the whole head is in the photo");
      // Haar's eyes and the matched portrait's eyes are two readings of one row.
      assert.ok(Math.abs(m.eyeY - m.matchedEyeY) <= 0.02 * m.height, `eyes at ${m.eyeY} and ${m.matchedEyeY}`);
      if (eyes) assert.ok(eyeLine >= eyes[0] && eyeLine <= eyes[1], `eyes ${eyeLine.toFixed(3)} in ${eyes}`);

      if (copies === 0) return;
      if (id === "us-2x2") {
        const print = saved[`${stem}-print-4x6in.jpg`];
        assert.deepEqual(exif(print), ["300", "300", "inches", "1800x1200"]);
        assert.equal(Number(run("/usr/bin/python3", "-c", COUNT_COPIES, print).toString()), copies);
      } else {
        const pdf = saved[`${stem}-print-A4.pdf`];
        run("qpdf", "--check", pdf);
        const info = run("pdfinfo", pdf).toString();
        assert.match(info, /Title:\s+ID photos, Schengen visa \(35 x 45 mm\)/);
        // The same maker tag as the scans: the product's name and the build's web address.
        assert.match(info, /Creator:\s+Vorn \(https:\/\/[^)\s]+\)\n/);
        assert.match(info, /Page size:\s+595\.2\d* x 841\.8\d* pts \(A4\)/);
        const page = path.join(out, "a4");
        run("pdftoppm", "-r", "60", "-png", "-singlefile", pdf, page);
        assert.equal(Number(run("/usr/bin/python3", "-c", COUNT_COPIES, `${page}.png`).toString()), copies);
      }
    });
  }

  test("a photo without a face: the sentence, and the run is blocked", async () => {
    await open(f.noFace);
    const sentence = "We couldn't find a face in wall.png. Use a clear, front-facing photo with your whole face in view and nothing covering it.";
    const shown = await waitFor(() => d.executeScript(`return document.querySelector(".idphoto-preview .status-line-warning")?.textContent`), "the warning", 60000);
    assert.equal(shown, sentence);
    const reason = await waitFor(() => d.executeScript(`return document.querySelector(".run-blocked")?.textContent`), "the block");
    assert.equal(reason, `${sentence} Pick another photo to continue.`);
  });

  test("a cut photo: the damaged-image sentence, and the run is blocked", async () => {
    const cut = fixture("cut.jpg", (o) => writeFileSync(o, readFileSync(f.portrait).subarray(0, 600)));
    await open(cut);
    const sentence = "We couldn't read cut.jpg. It is damaged or incomplete.";
    const shown = await waitFor(() => d.executeScript(`return document.querySelector(".idphoto-preview .status-line-warning")?.textContent`), "the warning", 60000);
    assert.equal(shown, sentence);
    const reason = await waitFor(() => d.executeScript(`return document.querySelector(".run-blocked")?.textContent`), "the block");
    assert.equal(reason, `${sentence} Pick another photo to continue.`);
  });
});
