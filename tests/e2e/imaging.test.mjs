import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { By, startVorn, until } from "./harness.mjs";
import { bytesOf, fixture, fixtureDir, p3ToSrgb, run, writeP3Profile } from "./image-fixtures.mjs";

const pica = createRequire(new URL("../../web/package.json", import.meta.url))("pica");

// Runs `body` (an async function's text taking `hooks` and the extra arguments) in the page with
// the test build's imaging entry loaded.
function inPage(driver, body, ...args) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const args = Array.from(arguments).slice(0, -1);
    import("/test-hooks.js")
      .then((hooks) => (${body})(hooks, ...args))
      .then((value) => done({ ok: true, value }), (e) => done({ ok: false, error: String(e), code: e?.code, message: e?.userMessage }));
  `, ...args);
}

const PAGE_HELPERS = `
  const pixelsOf = async (blob) => {
    const bitmap = await createImageBitmap(blob);
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext("2d");
    context.drawImage(bitmap, 0, 0);
    return { width: bitmap.width, height: bitmap.height, data: context.getImageData(0, 0, bitmap.width, bitmap.height).data };
  };
  const bytesOf = async (blob) => Array.from(new Uint8Array(await blob.arrayBuffer()));
`;

describe("imaging kernels and the HEIC/HEIF worker in the web view", () => {
  let vorn;
  let heic;
  let p3;
  let webp;
  let alphaHeic;
  before(async () => {
    vorn = await startVorn();
    const png = fixture("gradient.png", (out) => run("/usr/bin/convert", "-size", "64x48", "gradient:orange-navy", `PNG24:${out}`));
    heic = fixture("gradient.heic", (out) => run("heif-enc", "-q", "90", png, "-o", out));
    const solid = fixture("p3-solid.png", (out) =>
      run("/usr/bin/convert", "-size", "96x64", "xc:rgb(200,100,50)", "-profile", writeP3Profile(), `PNG24:${out}`));
    p3 = fixture("p3.heic", (out) => run("heif-enc", "-q", "95", solid, "-o", out));
    const clear = fixture("clear.png", (out) => run("/usr/bin/convert", "-size", "80x60", "xc:none", "-fill", "rgb(20,140,60)",
      "-draw", "rectangle 0,0 39,59", `PNG32:${out}`));
    alphaHeic = fixture("half-clear.heic", (out) => run("heif-enc", "-q", "90", clear, "-o", out));
    webp = fixture("half-clear.webp", (out) => run("cwebp", "-quiet", "-q", "90", "-exact", clear, "-o", out));
  });
  after(async () => {
    await vorn?.quit();
  });

  test("each kernel makes one round trip through the WebAssembly module", async () => {
    const result = await inPage(vorn.driver, `async (hooks) => {
      ${PAGE_HELPERS}
      const w = 37, h = 21;
      const rgba = new Uint8Array(w * h * 4);
      for (let i = 0; i < w * h; i++) rgba.set([(i % w) * 6, Math.floor(i / w) * 12, 90 + ((i * 5) % 11), 255], i * 4);
      const jpeg = await hooks.encodeJpegRgba(rgba, w, h, { quality: 0.92 });
      const decoded = await pixelsOf(jpeg);
      let error = 0;
      for (let i = 0; i < w * h * 4; i++) if (i % 4 !== 3) error += (decoded.data[i] - rgba[i]) ** 2;
      const psnr = 10 * Math.log10((255 * 255) / (error / (w * h * 3)));
      const withAlpha = rgba.slice();
      withAlpha[3] = 128;
      const png = await hooks.encodePngRgba(rgba, w, h);
      const pngPixels = await pixelsOf(png);
      const pngAlpha = await hooks.encodePngRgba(withAlpha, w, h);
      const down = await hooks.boxDownscale({ width: 4, height: 2,
        rgba: new Uint8Array([10,20,30,255, 11,20,30,255, 0,0,0,0, 0,0,0,0, 10,20,30,255, 11,20,30,255, 0,0,0,0, 200,100,50,255]) }, 2, 1);
      return {
        jpegType: jpeg.type, jpegHead: (await bytesOf(jpeg)).slice(0, 4), jpegSize: [decoded.width, decoded.height], psnr,
        pngType: png.type, pngSame: pngPixels.data.every((v, i) => v === rgba[i]), pngBytes: await bytesOf(png),
        pngAlphaType: (await bytesOf(pngAlpha))[25],
        down: Array.from(down.rgba),
      };
    }`);
    assert.ok(result.ok, result.error);
    const r = result.value;
    assert.equal(r.jpegType, "image/jpeg");
    assert.deepEqual(r.jpegHead, [0xff, 0xd8, 0xff, 0xe0]);
    assert.deepEqual(r.jpegSize, [37, 21]);
    assert.ok(r.psnr > 30, `PSNR ${r.psnr}`);
    assert.equal(r.pngType, "image/png");
    assert.ok(r.pngSame, "PNG pixels come back unchanged");
    assert.equal(r.pngAlphaType, 6);
    assert.deepEqual(r.down, [10, 20, 30, 255, 200, 100, 50, 64]);
    const file = path.join(fixtureDir, "kernel.png");
    writeFileSync(file, Buffer.from(r.pngBytes));
    run("pngcheck", file);
  });

  test("the colour transform of a Display P3 file runs in the module", async () => {
    const result = await inPage(vorn.driver, `async (hooks, bytes) => {
      const transform = await hooks.heifColorTransform(new Uint8Array(bytes));
      if (!transform) return null;
      const px = new Uint8Array([255, 0, 0, 9, 200, 100, 50, 255]);
      transform(px);
      return Array.from(px);
    }`, bytesOf(p3));
    assert.ok(result.ok, result.error);
    assert.deepEqual(result.value.slice(0, 4), [255, 0, 0, 9]);
    const expected = p3ToSrgb([200, 100, 50]);
    result.value.slice(4, 7).forEach((v, i) => assert.ok(Math.abs(v - expected[i]) <= 1, `${v} vs ${expected[i]}`));
  });

  test("HEIC photos become JPEG, PNG and WebP files in the worker", async () => {
    const result = await inPage(vorn.driver, `async (hooks, bytes) => {
      ${PAGE_HELPERS}
      const out = {};
      for (const mime of ["image/jpeg", "image/png", "image/webp"]) {
        const progress = [];
        const r = await hooks.convertHeic(new File([new Uint8Array(bytes)], "IMG_1.HEIC"),
          { mime, quality: 0.8, report: (p) => progress.push(p) });
        out[mime] = { type: r.blob.type, size: [r.width, r.height], scaled: r.scaled, bytes: await bytesOf(r.blob),
                      progress: [progress[0], progress.at(-1)] };
      }
      return out;
    }`, bytesOf(heic));
    assert.ok(result.ok, result.error);
    for (const [mime, ext, check] of [["image/jpeg", "jpg", ["djpeg", "-outfile", "/dev/null"]], ["image/png", "png", ["pngcheck"]],
      ["image/webp", "webp", ["dwebp", "-quiet", "-o", "/dev/null"]]]) {
      const r = result.value[mime];
      assert.equal(r.type, mime);
      assert.deepEqual(r.size, [64, 48]);
      assert.equal(r.scaled, false);
      assert.deepEqual(r.progress, [0.069, 1]);
      const file = path.join(fixtureDir, `converted.${ext}`);
      writeFileSync(file, Buffer.from(r.bytes));
      run(check[0], ...check.slice(1), file);
    }
  });

  test("a page busy for 16 s just as the worker starts does not end the worker", async () => {
    const d = vorn.driver;
    // A fresh page, so that this conversion starts the worker.
    await d.executeScript(`window.__stale = true; location.reload();`);
    await d.wait(async () => d.executeScript(`return !window.__stale && document.readyState === "complete"`).catch(() => false), 30000);
    await d.manage().setTimeouts({ script: 120000 });
    const started = Date.now();
    const result = await inPage(d, `async (hooks, bytes) => {
      const Native = window.Worker;
      let busy = 0;
      window.Worker = class extends Native {
        constructor(...args) {
          super(...args);
          window.Worker = Native;
          // Right after the worker is made, as a long layout or a big file read would.
          setTimeout(() => {
            const end = performance.now() + 16000;
            while (performance.now() < end) busy += 1;
          }, 0);
        }
      };
      const r = await hooks.convertHeic(new File([new Uint8Array(bytes)], "IMG_2.HEIC"), { mime: "image/jpeg", quality: 0.8 });
      return { type: r.blob.type, size: [r.width, r.height], busy: busy > 0 };
    }`, bytesOf(heic));
    assert.ok(result.ok, `${result.error} ${result.message ?? ""}`);
    assert.deepEqual(result.value, { type: "image/jpeg", size: [64, 48], busy: true });
    assert.ok(Date.now() - started >= 16000, "the page was busy");
  });

  test("a HEIC with transparency: JPEG on white, PNG and WebP keep the alpha", async () => {
    const result = await inPage(vorn.driver, `async (hooks, bytes) => {
      ${PAGE_HELPERS}
      const out = {};
      for (const mime of ["image/jpeg", "image/png", "image/webp"]) {
        const r = await hooks.convertHeic(new File([new Uint8Array(bytes)], "clear.heic"), { mime, quality: 0.92 });
        const px = await pixelsOf(r.blob);
        out[mime] = { left: Array.from(px.data.slice((30 * 80 + 10) * 4, (30 * 80 + 10) * 4 + 4)),
                      right: Array.from(px.data.slice((30 * 80 + 70) * 4, (30 * 80 + 70) * 4 + 4)) };
      }
      return out;
    }`, bytesOf(alphaHeic));
    assert.ok(result.ok, result.error);
    const { "image/jpeg": jpeg, "image/png": png, "image/webp": webp } = result.value;
    assert.ok(jpeg.right.every((v) => v >= 250), `JPEG clear half on white: ${jpeg.right}`);
    assert.ok(Math.abs(jpeg.left[1] - 140) <= 6, `JPEG green half: ${jpeg.left}`);
    assert.equal(png.right[3], 0, "PNG keeps the clear half");
    assert.equal(png.left[3], 255);
    assert.ok(webp.right[3] <= 3, `WebP keeps the clear half: ${webp.right}`);
  });

  test("a Display P3 photo comes out in sRGB", async () => {
    const result = await inPage(vorn.driver, `async (hooks, bytes) => {
      ${PAGE_HELPERS}
      const r = await hooks.convertHeic(new File([new Uint8Array(bytes)], "p3.heic"), { mime: "image/png" });
      const px = await pixelsOf(r.blob);
      const at = (32 * px.width + 48) * 4;
      return Array.from(px.data.slice(at, at + 3));
    }`, bytesOf(p3));
    assert.ok(result.ok, result.error);
    const expected = p3ToSrgb([200, 100, 50]);
    // Lossy HEVC of a flat colour: within 3 of the exact conversion.
    result.value.forEach((v, i) => assert.ok(Math.abs(v - expected[i]) <= 3, `${result.value} vs ${expected}`));
  });

  test("decodeHeicToBitmap: the photo's pixels in sRGB, scaled to a pixel budget, damaged files refused", async () => {
    const result = await inPage(vorn.driver, `async (hooks, gradient, p3) => {
      ${PAGE_HELPERS}
      const pixels = async (bitmap) => {
        const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
        const context = canvas.getContext("2d");
        context.drawImage(bitmap, 0, 0);
        return context.getImageData(0, 0, bitmap.width, bitmap.height).data;
      };
      const full = await hooks.decodeHeicToBitmap(new File([new Uint8Array(gradient)], "g.heic"));
      const fullPixels = await pixels(full.bitmap);
      // The same photo through the PNG conversion: the bitmap must hold the same pixels.
      const png = await pixelsOf((await hooks.convertHeic(new File([new Uint8Array(gradient)], "g.heic"), { mime: "image/png" })).blob);
      let differ = 0;
      for (let i = 0; i < fullPixels.length; i++) if (Math.abs(fullPixels[i] - png.data[i]) > 1) differ++;
      const progress = [];
      const small = await hooks.decodeHeicToBitmap(new File([new Uint8Array(gradient)], "g.heic"), { maxPixels: 768, report: (p) => progress.push(p) });
      const p3Bitmap = await hooks.decodeHeicToBitmap(new File([new Uint8Array(p3)], "p3.heic"));
      const p3Pixels = await pixels(p3Bitmap.bitmap);
      const at = (32 * p3Bitmap.width + 48) * 4;
      const failure = (data, name, options) => hooks.decodeHeicToBitmap(new File([new Uint8Array(data)], name), options)
        .then(() => "decoded", (e) => e.code + ": " + e.userMessage);
      const controller = new AbortController();
      controller.abort();
      return {
        full: [full.width, full.height, full.scaled, full.bitmap.width, full.bitmap.height], differ,
        small: [small.width, small.height, small.scaled, small.bitmap.width, small.bitmap.height],
        lastProgress: progress.at(-1),
        p3: Array.from(p3Pixels.slice(at, at + 3)),
        cut: await failure(gradient.slice(0, gradient.length - 100), "cut.heic"),
        garbage: await failure([0, 0, 0, 24, 102, 116, 121, 112, 104, 101, 105, 99, 0, 0, 0, 0], "odd.heic"),
        named: await failure(gradient.slice(0, 200), "x.heic", { name: "Photo 3" }),
        aborted: await failure(gradient, "g.heic", { signal: controller.signal }),
      };
    }`, bytesOf(heic), bytesOf(p3));
    assert.ok(result.ok, result.error);
    const r = result.value;
    assert.deepEqual(r.full, [64, 48, false, 64, 48]);
    assert.equal(r.differ, 0, "bitmap and PNG conversion agree");
    assert.deepEqual(r.small, [32, 24, true, 32, 24]);
    assert.equal(r.lastProgress, 1);
    const expected = p3ToSrgb([200, 100, 50]);
    r.p3.forEach((v, i) => assert.ok(Math.abs(v - expected[i]) <= 3, `${r.p3} vs ${expected}`));
    assert.equal(r.cut, "invalid_file: We couldn't read cut.heic. It is damaged or incomplete.");
    assert.match(r.garbage, /^invalid_file: We couldn't read odd\.heic\. /);
    assert.match(r.named, /^invalid_file: We couldn't read Photo 3\. /);
    assert.equal(r.aborted, "cancelled: Cancelled.");
  });

  test("damaged files give their sentences; a cancelled conversion leaves the next one working", async () => {
    const bytes = bytesOf(heic);
    const result = await inPage(vorn.driver, `async (hooks, bytes) => {
      const attempt = (data, name, options = {}) => hooks.convertHeic(new File([new Uint8Array(data)], name), { mime: "image/jpeg", ...options })
        .then(() => "converted", (e) => e.code + ": " + e.userMessage);
      const controller = new AbortController();
      const cancelled = attempt(bytes, "a.heic", { signal: controller.signal });
      setTimeout(() => controller.abort(), 0);
      return {
        truncated: await attempt(bytes.slice(0, bytes.length - 100), "cut.heic"),
        garbage: await attempt([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13], "notes.heic"),
        cancelled: await cancelled,
        after: await attempt(bytes, "b.heic"),
      };
    }`, bytes);
    assert.ok(result.ok, result.error);
    assert.deepEqual(result.value, {
      truncated: "invalid_file: We couldn't read cut.heic. It is damaged or incomplete.",
      garbage: "invalid_file: We couldn't read notes.heic. It doesn't look like a HEIC or HEIF photo, or it is damaged.",
      cancelled: "cancelled: Cancelled.",
      after: "converted",
    });
  });

  test("a HEIC batch skips a damaged photo, saves the others and says so in the run note", async () => {
    const result = await inPage(vorn.driver, `async (hooks, bytes) => {
      const engine = (await hooks.loadModule("heic-to-png")).default;
      const files = [new File([new Uint8Array(bytes)], "one.HEIC"), new File([new Uint8Array(bytes.slice(0, bytes.length - 50))], "cut.heic"),
                     new File([new Uint8Array(bytes)], "three.heic")];
      const out = await engine.run({ files, options: {}, quality: 0, signal: new AbortController().signal,
        onProgress: () => {}, onStage: () => {} });
      return out.map((o) => [o.name, o.blob.type, o.runNote ?? null]);
    }`, bytesOf(heic));
    assert.ok(result.ok, result.error);
    assert.deepEqual(result.value, [
      ["one.png", "image/png", "1 file was not converted. We couldn't read cut.heic. It is damaged or incomplete."],
      ["three.png", "image/png", null],
    ]);
  });

  test("WEBP conversion engines keep transparency in PNG and put it on white in JPG", async () => {
    const result = await inPage(vorn.driver, `async (hooks, bytes) => {
      ${PAGE_HELPERS}
      const run = async (slug) => {
        const engine = (await hooks.loadModule(slug)).default;
        const progress = [];
        const [out] = await engine.run({ files: [new File([new Uint8Array(bytes)], "half.webp", { type: "image/webp" })], options: {},
          quality: 1, signal: new AbortController().signal, onProgress: (p) => progress.push(p), onStage: () => {} });
        const px = await pixelsOf(out.blob);
        return { name: out.name, type: out.blob.type, left: Array.from(px.data.slice(0, 4)), right: Array.from(px.data.slice((79) * 4, 80 * 4)),
                 progress: progress.at(-1) };
      };
      return { png: await run("webp-to-png"), jpg: await run("webp-to-jpg") };
    }`, bytesOf(webp));
    assert.ok(result.ok, result.error);
    const { png, jpg } = result.value;
    assert.deepEqual([png.name, png.type, png.progress], ["half.png", "image/png", 1]);
    assert.equal(png.right[3], 0, "the clear half stays clear");
    assert.deepEqual([jpg.name, jpg.type], ["half.jpg", "image/jpeg"]);
    assert.ok(jpg.right.slice(0, 3).every((v) => v >= 250), `white behind the clear half: ${jpg.right}`);
    assert.ok(Math.abs(jpg.left[1] - 140) <= 6, `the green half: ${jpg.left}`);
  });

  test("resizing shrinks with the kernels' filter and enlarges with the surface", async () => {
    const result = await inPage(vorn.driver, `async (hooks) => {
      const source = hooks.createCanvas(400, 300);
      const context = hooks.get2d(source);
      context.fillStyle = "rgb(250, 10, 10)";
      context.fillRect(0, 0, 400, 300);
      const warnings = [];
      const warn = console.warn;
      console.warn = (...args) => warnings.push(args.join(" "));
      try {
        const small = await hooks.resizeCanvas(source, 400, 300, 100, 75, null);
        const large = await hooks.resizeCanvas(source, 400, 300, 500, 375, null);
        const pick = (c) => Array.from(hooks.get2d(c).getImageData(Math.floor(c.width / 2), Math.floor(c.height / 2), 1, 1).data);
        return { small: [small.width, small.height, ...pick(small)], large: [large.width, large.height, ...pick(large)], warnings };
      } finally {
        console.warn = warn;
      }
    }`);
    assert.ok(result.ok, result.error);
    assert.deepEqual(result.value.warnings, [], "the filter ran without falling back");
    assert.deepEqual(result.value.small, [100, 75, 250, 10, 10, 255]);
    assert.deepEqual(result.value.large, [500, 375, 250, 10, 10, 255]);
  });

  test("the filtered resize reads the picture's own pixels in every band, with or without a background", async () => {
    // Noise over more than two bands of rows: any smoothing of the band copies, or a background
    // that shows, changes bytes of the result.
    const [w, h, tw, th] = [600, 530, 240, 212];
    const result = await inPage(vorn.driver, `async (hooks, w, h, tw, th) => {
      let seed = 11;
      const random = () => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32;
      const picture = (clear) => {
        const rgba = new Uint8ClampedArray(w * h * 4);
        for (let i = 0; i < rgba.length; i++) rgba[i] = i % 4 === 3 ? (clear && i % 44 === 3 ? 0 : 255) : random() * 256;
        const canvas = hooks.createCanvas(w, h);
        hooks.get2d(canvas).putImageData(new ImageData(rgba, w, h), 0, 0);
        return createImageBitmap(canvas);
      };
      const pixels = (c) => Array.from(hooks.get2d(c).getImageData(0, 0, c.width, c.height).data);
      const noise = await picture(false);
      const source = hooks.createCanvas(w, h);
      hooks.get2d(source).drawImage(noise, 0, 0);
      const plain = await hooks.resizeCanvas(noise, w, h, tw, th, null);
      const onWhite = await hooks.resizeCanvas(noise, w, h, tw, th, "#ffffff");
      const clearOnWhite = await hooks.resizeCanvas(await picture(true), w, h, tw, th, "#ffffff");
      return { source: pixels(source), plain: pixels(plain), onWhite: pixels(onWhite),
               clearAlpha: pixels(clearOnWhite).filter((v, i) => i % 4 === 3 && v !== 255).length };
    }`, w, h, tw, th);
    assert.ok(result.ok, result.error);
    const { source, plain, onWhite, clearAlpha } = result.value;
    const expected = await pica({ features: ["js"] }).resizeBuffer({
      src: Uint8Array.from(source), width: w, height: h, toWidth: tw, toHeight: th, filter: "mks2013" });
    const differing = (got) => got.reduce((n, v, i) => n + (v !== expected[i] ? 1 : 0), 0);
    assert.equal(plain.length, tw * th * 4);
    assert.equal(differing(plain), 0, "the plain resize is the filter's output");
    assert.equal(differing(onWhite), 0, "an opaque picture is the same on white");
    assert.equal(clearAlpha, 0, "a picture with clear pixels goes on white");
  });

  test("without a camera the start button shows the no-camera sentence", async () => {
    const { driver } = vorn;
    const mounted = await inPage(driver, `async (hooks) => { hooks.mountCamera(); return true; }`);
    assert.ok(mounted.ok, mounted.error);
    const button = await driver.wait(until.elementLocated(By.css("#camera-under-test button")), 5000);
    assert.equal(await button.getText(), "Use camera");
    await button.click();
    const alert = await driver.wait(until.elementLocated(By.css('#camera-under-test [role="alert"]')), 10000);
    assert.equal(await alert.getText(), "No camera was found on this device. Add a photo instead.");
  });
});
