// ID photo maker in the real executable: portraits turned by known angles (the public-domain
// portrait shipped with Debian's python3-skimage, scaled, cut, mirrored) made into US 2 x 2 in
// photos, whose written JPEG's eye line is measured by OpenCV (id_photo_measure.py carries the
// portrait's hand-marked pupils into it through SIFT features), not by the program's own face
// analysis: every head comes out level, and none more tilted than it was.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { copyFile, mkdir, mkdtemp } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";

import { ARTIFACTS, By, goTo, startVorn, clickByText, saveAllResults, waitWidgetState, pressRun } from "./harness.mjs";
import { fixture, run } from "./image-fixtures.mjs";

const PORTRAIT = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
const MEASURE = path.join(path.dirname(fileURLToPath(import.meta.url)), "id_photo_measure.py");
// The portrait's pupils, marked by hand (the darkest middle of each iris, good to about half a
// pixel), and the box of its face whose features carry them into a photo.
const PUPILS = ["202.9", "100.2", "246.3", "102.4"];
const FACE_BOX = ["150", "40", "300", "200"];
// The eyes' midpoint, about which the test portraits are turned.
const EYES = [224.6, 101.3];

// Test portraits: the portrait scaled, perhaps mirrored, turned by a known angle (counter-
// clockwise on screen) about the eyes and cut to a box (past the picture its edge repeats).
const TURNED = [
  ["3 x", 3, "plain", 0],
  ["3 x, turned -10 degrees", 3, "plain", -10],
  ["3 x, turned -17 degrees", 3, "plain", -17],
  ["3 x, turned 20 degrees", 3, "plain", 20],
  ["3 x, cut off-centre", 3, "plain", 0, [250, 100, 1536, 1536]],
  ["4 x mirrored, turned 8 degrees", 4, "mirror", 8],
];

// Portraits made with the photo's own background kept, with a camera's noise, each cut to 1000 x
// 800 px of the 3 x picture around the eyes, so that the format's crop reaches the photo's top
// and bottom corners: the first unturned, as the reference.
const KEPT = [
  ["3 x", 3, "plain", 0],
  ["3 x, turned -17 degrees", 3, "plain", -17],
  ["4 x mirrored, turned 8 degrees", 4, "mirror", 8],
];

describe("ID photos of tilted heads in the real executable", () => {
  let vorn;
  let d;
  let out;
  let saves = 0;

  const waitState = (s, ms) => waitWidgetState(d, s, ms);
  const open = async (file) => {
    await goTo(d, "#/");
    await d.executeScript(`location.hash = "#/smart-scan/id-photo-maker/"`);
    await waitState("idle");
    await d.findElement(By.css(".tool-drop input[type=file]")).sendKeys(file);
    await waitState("ready");
  };
  const pickFormat = (label) => clickByText(d, '[role="option"]', label);
  const runTool = () => pressRun(d, "id-photo-level", 120000);
  const saveAll = (count) => saveAllResults(vorn, path.join(out, `run-${++saves}`), count);

  before(async () => {
    assert.ok(existsSync(PORTRAIT), "python3-skimage's portrait");
    out = await mkdtemp(path.join(os.tmpdir(), "vorn-idphoto-level-"));
    vorn = await startVorn();
    d = vorn.driver;
    await d.executeScript(`localStorage.setItem("vorn_desktop_prefs_v1", JSON.stringify({ analytics: "off" }))`);
  });
  after(async () => { await vorn?.quit(); });

  test("tilted heads come out level: the eye line of the written photo within 1.5 degrees", async () => {
    const tiltOf = (file, mirror) =>
      JSON.parse(run("/usr/bin/python3", MEASURE, "tilt", PORTRAIT, ...PUPILS, ...FACE_BOX, file, mirror).toString()).tilt;
    await mkdir(ARTIFACTS, { recursive: true });
    const rows = [];
    for (const [name, scale, mirror, angle, box] of TURNED) {
      const side = 512 * scale;
      const [x0, y0, x1, y1] = box ?? [0, 0, side, side];
      const cx = mirror === "mirror" ? side - 1 - EYES[0] * scale : EYES[0] * scale;
      const file = fixture(`turned-${rows.length}.jpg`, (o) =>
        run("/usr/bin/python3", MEASURE, "turn", PORTRAIT, String(scale), mirror, String(angle), String(cx), String(EYES[1] * scale),
          String(x0), String(y0), String(x1), String(y1), o));
      await open(file);
      await pickFormat("US passport and visa (2 x 2 in)");
      assert.equal(await runTool(), "done", name);
      const saved = await saveAll(1);
      const photo = saved["id-photo-50_8x50_8mm.jpg"];
      await copyFile(photo, path.join(ARTIFACTS, `id-photo-turned-${rows.length}.jpg`));
      rows.push({ name, before: tiltOf(file, mirror), after: tiltOf(photo, mirror) });
    }
    console.log(rows.map((r) => `${r.name}: ${r.before.toFixed(2)} -> ${r.after.toFixed(2)} degrees`).join("\n"));
    for (const r of rows) {
      assert.ok(Math.abs(r.after) <= 1.5, `${r.name}: the eye line is level within 1.5 degrees (${r.after.toFixed(2)})`);
      assert.ok(Math.abs(r.after) <= Math.abs(r.before), `${r.name}: no more tilted than it was`);
    }
  });

  test("with Keep my background the corners that levelling uncovers show no streak or wedge", async () => {
    const cornersOf = (file) => JSON.parse(run("/usr/bin/python3", MEASURE, "corners", file).toString());
    await mkdir(ARTIFACTS, { recursive: true });
    const rows = [];
    for (const [name, scale, mirror, angle] of KEPT) {
      const side = 512 * scale;
      const cx = mirror === "mirror" ? side - 1 - EYES[0] * scale : EYES[0] * scale;
      const box = [cx - 500 * (scale / 3), 0, cx + 500 * (scale / 3), 800 * (scale / 3)].map(Math.round);
      const file = fixture(`kept-${rows.length}.jpg`, (o) =>
        run("/usr/bin/python3", MEASURE, "turn", PORTRAIT, String(scale), mirror, String(angle), String(cx), String(EYES[1] * scale),
          ...box.map(String), o, "6"));
      await open(file);
      await pickFormat("US passport and visa (2 x 2 in)");
      await clickByText(d, ".idphoto-background", "Keep my background");
      assert.equal(await runTool(), "done", name);
      const saved = await saveAll(1);
      const photo = saved["id-photo-50_8x50_8mm.jpg"];
      await copyFile(photo, path.join(ARTIFACTS, `id-photo-kept-${rows.length}.jpg`));
      rows.push({ name, ...cornersOf(photo) });
    }
    const corners = ["topLeft", "topRight", "bottomLeft", "bottomRight"];
    console.log(rows.map((r) => `${r.name}: streaks ${corners.map((c) => `${c} ${r[`${c}Streaks`].toFixed(1)}`).join(", ")}; ` +
      `bottom luma left ${r.bottomLeftLuma.toFixed(1)}, right ${r.bottomRightLuma.toFixed(1)}`).join("\n"));
    // Against the unturned portrait (itself levelled by about 3 degrees): streaks repeated from
    // the edge measured 7 to 9.5 in a top corner and 38 in the bottom right, where the portrait
    // has 1 to 2 and 18.
    const [reference, ...turned] = rows;
    for (const r of turned) {
      for (const c of corners) {
        const most = 1.25 * Math.max(0, reference[`${c}Streaks`]) + 2;
        assert.ok(r[`${c}Streaks`] <= most, `${r.name}: no streaks in the ${c} corner (${r[`${c}Streaks`].toFixed(1)}, at most ${most.toFixed(1)})`);
      }
      for (const c of ["bottomLeft", "bottomRight"]) {
        assert.ok(r[`${c}Luma`] >= reference[`${c}Luma`] - 30, `${r.name}: no dark wedge in the ${c} corner (luma ${r[`${c}Luma`].toFixed(1)})`);
      }
    }
  });
});
