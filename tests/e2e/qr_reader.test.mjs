// Scan QR code in the real executable: codes made with qrencode, one of every kind, read from
// plain images and from 12 MP photos where they sit rotated and in perspective; the cards the
// editor shows, the text files saved, the sentences for photos without a code, and the camera
// with a fake stream and with none.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { mkdir, mkdtemp, readFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { By, goTo, savedFiles, startVorn, waitFor, answerDialogs, clickByText, waitWidgetState, pressRun } from "./harness.mjs";
import { fixture, run } from "./image-fixtures.mjs";

// Every kind the reader parses: [file stem, code text, card title, the saved text].
const CODES = [
  ["link", "https://example.org/path?q=1", "Link", "https://example.org/path?q=1"],
  ["text", "Meet at the north door", "Text", "Meet at the north door"],
  ["wifi", "WIFI:T:WPA;S:Home\\;Net;P:p\\;a\\:ss\\\\1;H:true;;", "Wi-Fi network",
    "Wi-Fi network\nNetwork name: Home;Net\nPassword: p;a:ss\\1\nSecurity: WPA\nHidden network: Yes"],
  ["vcard", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jane\r\nFN:Jane Doe\r\nORG:Acme\r\nTEL:+15550100\r\nEMAIL:jane@example.org\r\nEND:VCARD",
    "Contact", "Contact\nName: Jane Doe\nOrganisation: Acme\nPhone: +15550100\nEmail: jane@example.org"],
  ["mecard", "MECARD:N:Doe,John;TEL:+15550101;EMAIL:john@example.org;;", "Contact",
    "Contact\nName: John Doe\nPhone: +15550101\nEmail: john@example.org"],
  ["mailto", "mailto:team%40example.org?subject=Hello%20there&body=See%20you", "Email",
    "Email\nEmail: team@example.org\nSubject: Hello there\nMessage: See you"],
  ["tel", "tel:+44 20 7946 0000", "Phone number", "Phone number\nPhone: +44 20 7946 0000"],
  ["sms", "SMSTO:+15550102:Running late:10 min", "Text message", "Text message\nPhone: +15550102\nMessage: Running late:10 min"],
  ["geo", "geo:48.8584,2.2945?z=17", "Location", "Location\nCoordinates: 48.8584, 2.2945"],
];
const NO_CODE_SENTENCE = "No QR code found in this image.";

describe("QR reader in the real executable", () => {
  let vorn;
  let d;
  let out;
  const f = {};
  let saves = 0;

  const waitState = (s, ms) => waitWidgetState(d, s, ms);
  const answer = (list) => answerDialogs(vorn, list);
  const clickText = (css, text) => clickByText(d, css, text);
  const open = async (paths) => {
    await goTo(d, "#/");
    await d.executeScript(`location.hash = "#/smart-scan/scan-qr-code/"`);
    await waitState("idle");
    await d.findElement(By.css(".tool-drop input[type=file]")).sendKeys(paths.join("\n"));
    await waitState("ready");
  };
  /** Per panel: its label and the titles of its cards, or its status line, once none is reading. */
  const results = () =>
    waitFor(async () => {
      const panels = await d.executeScript(`
        return [...document.querySelectorAll('.qr-editor > .settings-panel')].map((p) => ({
          label: p.getAttribute("aria-label"),
          cards: [...p.querySelectorAll(".qr-card")].map((c) => c.getAttribute("aria-label")),
          status: p.querySelector(".status-line")?.textContent ?? null,
        }))`);
      return panels.length > 0 && panels.every((p) => p.status !== "Reading the code…") && panels;
    }, "the codes read", 60000);
  const runTool = () => pressRun(d, "qr-reader", 120000);
  const saveAll = async (count) => {
    const folder = path.join(out, `run-${++saves}`);
    await mkdir(folder);
    await answer([folder]);
    await clickText(".results-actions button", count === 1 ? "Download" : "Download all");
    await waitFor(async () => (await savedFiles(folder)).length === count, `${count} saved files`);
    return Object.fromEntries(await Promise.all((await savedFiles(folder)).map(async (n) => [n, await readFile(path.join(folder, n), "utf8")])));
  };

  before(async () => {
    out = await mkdtemp(path.join(os.tmpdir(), "vorn-qr-"));
    for (const [stem, text] of CODES) {
      f[stem] = fixture(`${stem}.png`, (o) => run("qrencode", "-o", o, "-s", "6", "-m", "4", text));
    }
    f.blank = fixture("blank.png", (o) => run("/usr/bin/convert", "-seed", "4", "-size", "640x480", "plasma:", `PNG24:${o}`));
    // 12 MP photos (4000 x 3000): a textured background with codes turned and seen at an angle.
    const background = (o) => ["-seed", "21", "-size", "1000x750", "plasma:", "-resize", "4000x3000!", "-blur", "0x2", o];
    f.backdrop = fixture("backdrop.png", (o) => run("/usr/bin/convert", ...background(`PNG24:${o}`)));
    const big = (src, o) => run("/usr/bin/convert", src, "-filter", "point", "-resize", "300%", `PNG24:${o}`);
    f.wifiBig = fixture("wifi-big.png", (o) => big(f.wifi, o));
    f.geoBig = fixture("geo-big.png", (o) => big(f.geo, o));
    f.turned = fixture("turned.jpg", (o) =>
      run("/usr/bin/convert", f.backdrop,
        "(", f.wifiBig, "-background", "none", "-rotate", "33", ")", "-geometry", "+600+500", "-composite",
        "-quality", "90", o));
    f.angled = fixture("angled.jpg", (o) => {
      const size = run("identify", "-format", "%w", f.geoBig).toString().trim();
      const s = Number(size);
      const corners = `0,0 ${0.1 * s},${0.18 * s}  ${s},0 ${0.95 * s},0  ${s},${s} ${0.82 * s},${s}  0,${s} ${0.02 * s},${0.84 * s}`;
      run("/usr/bin/convert", f.backdrop,
        "(", f.geoBig, "-alpha", "set", "-virtual-pixel", "transparent", "+distort", "Perspective", corners, "-rotate", "-12", ")",
        "-geometry", "+2100+1100", "-composite", "-quality", "90", o);
    });
    f.emptyPhoto = fixture("empty-photo.jpg", (o) => run("/usr/bin/convert", f.backdrop, "-quality", "90", o));
    // Four coloured quarters, stored 2400 x 1800, under each EXIF orientation; and a cut 12 MP photo.
    f.quarters = fixture("quarters.jpg", (o) =>
      run("/usr/bin/convert", "(", "-size", "1200x900", "xc:red", "xc:lime", "+append", ")",
        "(", "-size", "1200x900", "xc:blue", "xc:yellow", "+append", ")", "-append", "-quality", "92", o));
    f.oriented = [1, 2, 3, 4, 5, 6, 7, 8].map((n) => fixture(`oriented-${n}.jpg`, (o) => {
      run("/usr/bin/cp", f.quarters, o);
      run("exiftool", "-q", "-overwrite_original", `-Orientation=${n}`, "-n", o);
    }));
    f.cut = fixture("cut.jpg", (o) => {
      const whole = readFileSync(f.turned);
      writeFileSync(o, whole.subarray(0, Math.floor(whole.length * 0.6)));
    });
    vorn = await startVorn();
    d = vorn.driver;
    await d.executeScript(`localStorage.setItem("vorn_desktop_prefs_v1", JSON.stringify({ analytics: "off" }))`);
  });
  after(async () => { await vorn?.quit(); });

  test("one code of every kind: each shown as its kind, a photo without one says so, the files hold the texts", async () => {
    await open([...CODES.map(([stem]) => f[stem]), f.blank]);
    const panels = await results();
    assert.deepEqual(panels.map((p) => p.label), [...CODES.map(([stem]) => `Result for ${stem}.png`), "Result for blank.png"]);
    CODES.forEach(([stem, , title], i) => assert.deepEqual(panels[i].cards, [title], stem));
    assert.match(panels[CODES.length].status, /^No QR code found in this image\. Use a sharp photo/);
    // The Wi-Fi card keeps the password hidden until Show.
    const wifi = await d.executeScript(`
      const card = document.querySelector('.qr-card[aria-label="Wi-Fi network"]');
      const values = () => [...card.querySelectorAll(".qr-card-value")].map((e) => e.textContent);
      const hidden = values();
      [...card.querySelectorAll("button")].find((b) => b.textContent === "Show").click();
      return new Promise((r) => setTimeout(() => r({ hidden, shown: values() }), 100));`);
    assert.deepEqual(wifi.hidden, ["Home;Net", "••••••••", "WPA", "Yes"]);
    assert.deepEqual(wifi.shown, ["Home;Net", "p;a:ss\\1", "WPA", "Yes"]);

    assert.equal(await runTool(), "done");
    const saved = await saveAll(CODES.length + 1);
    for (const [stem, , , text] of CODES) assert.equal(saved[`${stem}-qr.txt`], text, stem);
    assert.equal(saved["blank-qr.txt"], NO_CODE_SENTENCE);
  });

  test("12 MP photos: a turned code and one in perspective are read; a photo without a code says so", async () => {
    await open([f.turned, f.angled, f.emptyPhoto]);
    const panels = await results();
    assert.deepEqual(panels.map((p) => p.cards), [["Wi-Fi network"], ["Location"], []]);
    assert.equal(await runTool(), "done");
    const saved = await saveAll(3);
    assert.equal(saved["turned-qr.txt"], CODES.find(([s]) => s === "wifi")[3]);
    assert.equal(saved["angled-qr.txt"], CODES.find(([s]) => s === "geo")[3]);
    assert.equal(saved["empty-photo-qr.txt"], NO_CODE_SENTENCE);
  });

  test("a large JPEG decoded straight to the first size is the full photo made smaller, in every orientation; a cut one is damaged", async () => {
    await d.executeScript(`location.hash = "#/"`);
    const files = await Promise.all([...f.oriented, f.cut].map(async (p) => (await readFile(p)).toString("base64")));
    const result = await d.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const files = arguments[0].map((data, i) => new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], i === 8 ? "cut.jpg" : "o" + (i + 1) + ".jpg", { type: "image/jpeg" }));
      import("/test-hooks.js").then(async (hooks) => {
        // The colour at the middle of each quarter of a decoded picture.
        const quarters = (image) => {
          const { canvas } = hooks.drawToCanvas(image, { width: 8, height: 8 });
          const data = canvas.getContext("2d").getImageData(0, 0, 8, 8).data;
          return [[2, 2], [6, 2], [2, 6], [6, 6]].map(([x, y]) => [0, 1, 2].map((c) => data[(y * 8 + x) * 4 + c] > 127 ? 1 : 0).join(""));
        };
        const rows = [];
        for (const file of files.slice(0, 8)) {
          const full = await hooks.decodeScanImage(file, file.name);
          const reduced = await hooks.decodeScanImageWithin(file, 1600, file.name);
          rows.push({ full: [full.width, full.height, ...quarters(full)], reduced: reduced && [reduced.width, reduced.height, ...quarters(reduced)] });
          full.close();
          reduced?.close();
        }
        const small = await hooks.decodeScanImageWithin(files[0], 2400, "o1.jpg");
        const cut = await hooks.readQrCodes(files[8]).then(() => "read", (e) => e.userMessage);
        return { rows, small, cut };
      }).then(done, (e) => done({ error: String(e) }));`, files);
    assert.equal(result.error, undefined);
    result.rows.forEach(({ full, reduced }, i) => {
      const scale = 1600 / Math.max(full[0], full[1]);
      assert.deepEqual(reduced, [Math.round(full[0] * scale), Math.round(full[1] * scale), ...full.slice(2)], `orientation ${i + 1}`);
    });
    // Sides 1800 and 2400 for the quarter turns: the orientations were applied.
    assert.deepEqual(result.rows.map(({ full }) => full[0]), [2400, 2400, 2400, 2400, 1800, 1800, 1800, 1800]);
    assert.equal(result.small, null);
    assert.equal(result.cut, "We couldn't read cut.jpg. It is damaged or incomplete.");
  });

  test("a single photo without a code blocks the run with the sentence", async () => {
    await open([f.blank]);
    await results();
    const reason = await waitFor(() => d.executeScript(`return document.querySelector(".run-blocked")?.textContent`), "the block");
    assert.equal(reason, "No QR code was found in this image. Try another photo or the live camera.");
    assert.equal(await d.executeScript(`return document.querySelector(".run-button").disabled`), true);
  });

  test("the live camera: with no camera the sentence; with a stream showing a code the frame is added and read", async () => {
    await goTo(d, "#/");
    await d.executeScript(`location.hash = "#/smart-scan/scan-qr-code/"`);
    await waitState("idle");
    await clickText(".camera-capture button", "Scan with live camera");
    const alert = await waitFor(() => d.executeScript(`return document.querySelector('.camera-capture [role="alert"]')?.textContent`), "the camera error");
    assert.equal(alert, "No camera was found on this device. Add a photo instead.");

    // A stream from a canvas that shows the link code.
    const png = (await readFile(f.link)).toString("base64");
    await d.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const image = new Image();
      image.onload = () => {
        const canvas = document.createElement("canvas");
        canvas.width = 640;
        canvas.height = 480;
        const context = canvas.getContext("2d");
        const paint = () => {
          context.fillStyle = "#ffffff";
          context.fillRect(0, 0, 640, 480);
          context.drawImage(image, 170, 90, 300, 300);
        };
        paint();
        window.__paint = setInterval(paint, 100);
        // On the prototype: the web view may collect the mediaDevices wrapper, and a property
        // set on it would go with it.
        MediaDevices.prototype.getUserMedia = async () => canvas.captureStream(10);
        done(true);
      };
      image.src = "data:image/png;base64,${png}";`);
    await clickText(".camera-capture button", "Scan with live camera");
    const panels = await results();
    assert.equal(panels.length, 1);
    assert.match(panels[0].label, /^Result for qr-code-\d{8}-\d{6}\.jpg$/);
    assert.deepEqual(panels[0].cards, ["Link"]);
    await d.executeScript(`clearInterval(window.__paint)`);
  });
});
