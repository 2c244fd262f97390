// Files dragged from another program (a GTK drag source standing in for the file manager)
// reach the page's drop zones as File objects with their names and bytes.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { mkdir, mkdtemp, readFile, rm, symlink, truncate, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { DRAG_SOURCE, dragAndDrop, place, placeVornWindow, startDragSource } from "./file_drag.mjs";
import {
  APP_URL, growthMiB, hostCall, hostPid, saveScreenshot, sleep, startVorn, waitForInterface, webKitPids, windowGeometry,
} from "./harness.mjs";

// Resident and proportional memory of each process now, from /proc.
async function memoryFigures(pids) {
  const parts = [];
  for (const [name, pid] of Object.entries(pids)) {
    const rollup = await readFile(`/proc/${pid}/smaps_rollup`, "utf8");
    const kib = (key) => Number(rollup.match(new RegExp(`^${key}:\\s+(\\d+) kB`, "m"))[1]);
    parts.push(`${name} RSS ${(kib("Rss") / 1024).toFixed(0)} MiB PSS ${(kib("Pss") / 1024).toFixed(0)} MiB`);
  }
  return parts.join(", ");
}

// A drop zone over the interface that records what its listeners see, as the interface's
// own zones would use it.
const ADD_ZONE = `
  const zone = document.createElement("div");
  zone.id = "test-drop-zone";
  Object.assign(zone.style, { position: "fixed", left: "500px", top: "250px", width: "320px",
    height: "240px", zIndex: 2147483647, background: "#cde" });
  const log = { enter: [], over: 0, pageOver: 0, drops: [], strayDrops: 0, refused: [] };
  window.addEventListener("vorn:drop-refused", (e) => log.refused.push(e.detail));
  window.__dropLog = log;
  const hex = (buf) => Array.from(new Uint8Array(buf), (b) => b.toString(16).padStart(2, "0")).join("");
  zone.addEventListener("dragenter", (e) => { log.enter.push(Array.from(e.dataTransfer.types)); e.preventDefault(); });
  zone.addEventListener("dragover", (e) => { log.over += 1; e.preventDefault(); e.dataTransfer.dropEffect = "copy"; });
  zone.addEventListener("drop", (e) => {
    e.preventDefault();
    const files = Array.from(e.dataTransfer.files);
    const types = Array.from(e.dataTransfer.types);
    const entry = { trusted: e.isTrusted, types, files: null };
    log.drops.push(entry);
    // Big files are only sized and sampled at their end: hashing a gigabyte takes a while here.
    const sample = async (f) => f.size <= (16 << 20)
      ? hex(await crypto.subtle.digest("SHA-256", await f.arrayBuffer()))
      : "last byte " + new Uint8Array(await f.slice(f.size - 1).arrayBuffer())[0];
    Promise.all(files.map(async (f) => ({ name: f.name, size: f.size, type: f.type, sha256: await sample(f) })))
      .then((r) => { entry.files = r; });
  });
  window.addEventListener("dragover", () => { log.pageOver += 1; });
  window.addEventListener("drop", (e) => { if (!zone.contains(e.target)) log.strayDrops += 1; });
  window.__samePage = true;
  document.body.appendChild(zone);
  const r = zone.getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
`;

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

describe("files dropped from another program", { skip: !DRAG_SOURCE && "VORN_DRAG_SOURCE not set" }, () => {
  let vorn;
  let dir;
  let vornWindow;
  let zoneOnScreen;
  const files = {};

  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), "vorn-drop-"));
    const text = Buffer.from("Grüße aus der Ablage\n", "utf8");
    const binary = Buffer.alloc(70000);
    for (let i = 0; i < binary.length; i++) binary[i] = (i * 7919 + (i >> 8)) & 0xff;
    files.text = { path: path.join(dir, "two words ü€.txt"), bytes: text };
    files.binary = { path: path.join(dir, "blob.bin"), bytes: binary };
    files.second = { path: path.join(dir, "second.txt"), bytes: Buffer.from("second drop\n") };
    for (const f of Object.values(files)) await writeFile(f.path, f.bytes);

    vorn = await startVorn();
    vornWindow = await placeVornWindow();
    const zone = await vorn.driver.executeScript(ADD_ZONE);
    const g = await windowGeometry(vornWindow);
    zoneOnScreen = { x: Math.round(g.x + zone.x), y: Math.round(g.y + zone.y) };
  });
  after(async () => { await vorn?.quit(); });

  // The page is ready for the drop once the zone (or the page, for a stray drop) has seen a
  // dragover of this drag.
  async function dropFrom(paths, to, { onZone = true } = {}) {
    const source = startDragSource(paths);
    try {
      const id = await source.windowId();
      await place(id, 20, 20);
      const counter = onZone ? () => window.__dropLog.over : () => window.__dropLog.pageOver;
      const before = await vorn.driver.executeScript(counter);
      const ready = async () => (await vorn.driver.executeScript(counter)) > before;
      await dragAndDrop(source, { x: 80, y: 120 }, to, ready);
    } finally {
      source.stop();
    }
  }

  async function waitForDrops(count) {
    await vorn.driver.wait(async () => vorn.driver.executeScript(
      (n) => window.__dropLog.drops.length >= n && window.__dropLog.drops.every((d) => d.files !== null),
      count), 10000, "the drop zone never received the drop");
    return vorn.driver.executeScript(() => window.__dropLog);
  }

  test("the drop zone gets both files with their names and bytes", async () => {
    await dropFrom([files.text.path, files.binary.path], zoneOnScreen);
    let log;
    try {
      log = await waitForDrops(1);
    } catch (e) {
      await saveScreenshot(vorn.driver, "drop-zone");
      const seen = await vorn.driver.executeScript(() => JSON.stringify(window.__dropLog));
      const host = await hostCall(vorn.driver, "vorn_drop_files");
      throw new Error(`${e.message}; the zone saw ${seen}; the host has ${JSON.stringify(host)}`);
    }
    assert.ok(log.enter.length >= 1 && log.over >= 1, "the zone saw the drag enter and move");
    assert.equal(log.drops.length, 1, "one drop event, the one with the files");
    const [drop] = log.drops;
    assert.ok(drop.types.includes("Files"), `types: ${drop.types}`);
    assert.deepEqual(drop.files, [
      { name: "two words ü€.txt", size: files.text.bytes.length, type: "text/plain", sha256: sha256(files.text.bytes) },
      { name: "blob.bin", size: files.binary.bytes.length, type: drop.files[1].type, sha256: sha256(files.binary.bytes) },
    ]);
    assert.notEqual(drop.files[1].type, "text/plain");
    assert.equal(log.strayDrops, 0);
  });

  test("only the latest drop's files can be read", async () => {
    const first = await hostCall(vorn.driver, "vorn_drop_files");
    assert.equal(first.ok, true);
    assert.equal(first.value.files.length, 2);
    const firstDrop = first.value.drop;
    assert.equal((await hostCall(vorn.driver, "vorn_drop_file_bytes", { drop: firstDrop, index: 1 })).value.length,
                 files.binary.bytes.length);

    await dropFrom([files.second.path], zoneOnScreen);
    const log = await waitForDrops(2);
    assert.deepEqual(log.drops[1].files.map((f) => f.name), ["second.txt"]);

    const latest = await hostCall(vorn.driver, "vorn_drop_files");
    assert.deepEqual(latest.value.files.map((f) => f.name), ["second.txt"]);
    assert.notEqual(latest.value.drop, firstDrop);
    const cases = [
      [{ drop: firstDrop, index: 0 }, false],
      [{ drop: firstDrop, index: 1 }, false],
      [{ drop: latest.value.drop, index: 1 }, false],
      [{ drop: latest.value.drop, index: 0 }, true],
    ];
    for (const [args, ok] of cases) {
      const r = await hostCall(vorn.driver, "vorn_drop_file_bytes", args);
      assert.equal(r.ok, ok, JSON.stringify(args));
      if (ok) assert.deepEqual(Buffer.from(r.value), files.second.bytes);
      else assert.match(r.error, /latest drop|no dropped file/);
    }
  });

  test("a drop keeps the files it can read and names each file left out", async () => {
    const pdf = { path: path.join(dir, "a.pdf"), bytes: Buffer.from("%PDF-1.4\n%%EOF\n") };
    await writeFile(pdf.path, pdf.bytes);
    // A kernel file claims 4096 bytes and reads a few; a device and a folder are no files.
    const kernelFile = "/sys/kernel/uevent_seqnum";
    const seen = await vorn.driver.executeScript(() => window.__dropLog.drops.length);
    const refusedBefore = await vorn.driver.executeScript(() => window.__dropLog.refused.length);
    await dropFrom([pdf.path, kernelFile, "/dev/null", dir, files.binary.path], zoneOnScreen);
    const log = await waitForDrops(seen + 1);
    assert.deepEqual(log.drops[seen].files.map((f) => [f.name, f.sha256]),
                     [["a.pdf", sha256(pdf.bytes)], ["blob.bin", sha256(files.binary.bytes)]]);
    await vorn.driver.wait(async () => (await vorn.driver.executeScript(() => window.__dropLog.refused.length))
      >= refusedBefore + 3, 5000).catch(() => {});
    const refused = (await vorn.driver.executeScript(() => window.__dropLog.refused)).slice(refusedBefore);
    assert.deepEqual(refused.sort(), [
      `${path.basename(dir)} is not a file, so it was left out.`,
      "null is not a file, so it was left out.",
      "uevent_seqnum could not be read, so it was left out.",
    ].sort());
    await vorn.driver.wait(async () => vorn.driver.executeScript(
      () => document.querySelector(".drop-refused")?.textContent?.includes("uevent_seqnum could not be read")), 5000,
    "the notice names the file that could not be read");
    await saveScreenshot(vorn.driver, "drop-left-out");
  });

  // Each case: what happens to a dropped file after the drop, and what a read of it then gives.
  test("a dropped file is read from what was dropped, and a file changed under it is left out", async () => {
    const piece = 1 << 20;
    const big = Buffer.alloc(2 * piece + 1000, 0x61);
    const cases = [
      { name: "swapped.txt", bytes: Buffer.from("dropped\n"), read: "dropped\n",
        after: async (f) => { await rm(f); await writeFile(path.join(dir, "secret.txt"), "secret\n");
          await symlink(path.join(dir, "secret.txt"), f); } },
      // Deleted and another file written under its name (ext4 reuses the inode number).
      { name: "reborn.txt", bytes: Buffer.from("dropped\n"), read: "dropped\n",
        after: async (f) => { await rm(f); await writeFile(f, "impostor"); } },
      { name: "cut.txt", bytes: Buffer.from("dropped bytes\n"), read: "replaced",
        after: async (f) => { await truncate(f, 3); } },
      { name: "grown.txt", bytes: Buffer.from("dropped\n"), read: "replaced",
        after: async (f) => { await writeFile(f, "dropped\nand more\n", { flag: "a" }); } },
      // Written in place between two pieces, same size: the second piece is refused.
      { name: "torn.bin", bytes: big, read: "replaced", firstPiece: true,
        after: async (f) => { await writeFile(f, Buffer.alloc(big.length, 0x62), { flag: "r+" }); } },
    ];
    const paths = cases.map((c) => path.join(dir, c.name));
    for (const [i, c] of cases.entries()) await writeFile(paths[i], c.bytes);
    const seen = await vorn.driver.executeScript(() => window.__dropLog.drops.length);
    await dropFrom(paths, zoneOnScreen);
    const log = await waitForDrops(seen + 1);
    assert.deepEqual(log.drops[seen].files.map((f) => f.name), cases.map((c) => c.name));
    const { value } = await hostCall(vorn.driver, "vorn_drop_files");
    for (const [index, c] of cases.entries()) {
      let offset = 0;
      if (c.firstPiece) {
        offset = await vorn.driver.executeAsyncScript(`
          const done = arguments[arguments.length - 1];
          window.__VORN_HOST__.invoke("vorn_drop_file_bytes", arguments[0]).then((b) => done(b.byteLength), (e) => done(String(e)));`,
        { drop: value.drop, index });
        assert.equal(offset, piece, c.name);
      }
      await sleep(20);  // the clock of the file system moves on
      await c.after(paths[index]);
      const r = await hostCall(vorn.driver, "vorn_drop_file_bytes", { drop: value.drop, index, offset });
      if (c.read === "replaced") {
        assert.equal(r.ok, false, c.name);
        assert.match(String(r.error), new RegExp(`${c.name} was replaced since it was dropped, so it was left out`), c.name);
      } else {
        assert.equal(r.ok, true, `${c.name}: ${r.error}`);
        assert.equal(Buffer.from(r.value).toString(), c.read, c.name);
      }
    }
  });

  test("a drop outside every drop zone leaves the interface in place", async () => {
    const before = await vorn.driver.executeScript(() => window.__dropLog.drops.length);
    const g = await windowGeometry(vornWindow);
    await dropFrom([files.text.path], { x: g.x + 200, y: g.y + 650 }, { onZone: false });
    // The host handled a drop even though no zone took it.
    await vorn.driver.wait(async () => {
      const r = await hostCall(vorn.driver, "vorn_drop_files");
      return r.ok && r.value.files.length === 1 && r.value.files[0].name === "two words ü€.txt";
    }, 10000);
    await sleep(500);  // a navigation, were it allowed, would have started by now
    assert.ok((await vorn.driver.getCurrentUrl()).startsWith(APP_URL));
    assert.equal(await vorn.driver.executeScript(() => window.__samePage === true), true, "same document");
    assert.equal(await vorn.driver.executeScript(() => window.__dropLog.drops.length), before);
  });

  test("a dropped blob or blank address leaves the interface in place", async () => {
    const blob = await vorn.driver.executeScript(
      () => URL.createObjectURL(new Blob(["<h1 id=gone>not the interface</h1>"], { type: "text/html" })));
    for (const uri of [blob, "about:blank"]) {
      const g = await windowGeometry(vornWindow);
      await dropFrom([uri], { x: g.x + 200, y: g.y + 650 }, { onZone: false });
      await sleep(800);  // a navigation that got through has committed by now
      await waitForInterface(vorn.driver, 10000);
      assert.ok((await vorn.driver.getCurrentUrl()).startsWith(APP_URL), uri);
      assert.equal(await vorn.driver.executeScript(() => document.getElementById("gone")), null, uri);
    }
  });
  // Sparse files: the size is real, the disk holds nothing.
  async function sparseFile(name, size) {
    const file = path.join(dir, name);
    await writeFile(file, "");
    await truncate(file, size);
    return file;
  }

  test("a file over the cap is left out with a sentence that names it, and the host stays up", async () => {
    const huge = await sparseFile("huge disk.img", 64 * 2 ** 30);
    const seen = await vorn.driver.executeScript(() => window.__dropLog.drops.length);
    const refusedBefore = await vorn.driver.executeScript(() => window.__dropLog.refused.length);
    await dropFrom([huge, files.second.path], zoneOnScreen);
    const log = await waitForDrops(seen + 1);
    assert.deepEqual(log.drops[seen].files.map((f) => f.name), ["second.txt"]);
    assert.deepEqual(log.refused.slice(refusedBefore),
                     ["huge disk.img is over 2 GB, the largest file Vorn takes, so it was left out."]);
    const listed = await hostCall(vorn.driver, "vorn_drop_files");
    assert.deepEqual(listed.value.files.map((f) => f.name), ["second.txt"]);
  });

  // What a drop costs: the host holds a piece at a time, the page holds the file once (in the
  // web view's blob store), whatever the size; figures are printed for the record.
  test("a 1 GiB drop costs about one copy of the file, and piece reads at once stay bounded", async () => {
    const size = 2 ** 30;
    const gig = await sparseFile("gig.bin", size);
    const seen = await vorn.driver.executeScript(() => window.__dropLog.drops.length);
    const host = await hostPid(vorn.driverPid);
    const { web, network } = await webKitPids(host);
    let log;
    let failure;
    const started = Date.now();
    const [hostMiB, webMiB, networkMiB] = await growthMiB([host, web, network], async () => {
      await dropFrom([gig], zoneOnScreen);
      await vorn.driver.wait(async () => vorn.driver.executeScript(
        (n) => window.__dropLog.drops.length > n && window.__dropLog.drops[n].files !== null, seen), 300000)
        .catch((e) => { failure = e; });
      log = await vorn.driver.executeScript(() => window.__dropLog);
    });
    console.log(`1 GiB drop: ${((Date.now() - started) / 1000).toFixed(1)} s; peak growth host ${hostMiB.toFixed(0)} MiB, ` +
                `web process ${webMiB.toFixed(0)} MiB, network process ${networkMiB.toFixed(0)} MiB`);
    console.log(`after it: ${await memoryFigures({ host, web, network })}`);
    if (failure) throw failure;
    assert.deepEqual(log.drops[seen].files.map((f) => [f.name, f.size, f.sha256]), [["gig.bin", size, "last byte 0"]]);
    assert.ok(hostMiB < 64, `the host grew by ${hostMiB.toFixed(0)} MiB`);
    assert.ok(webMiB < 384, `the web process grew by ${webMiB.toFixed(0)} MiB`);
    assert.ok(webMiB + networkMiB < 1.4 * 1024, `web and network processes grew by ${(webMiB + networkMiB).toFixed(0)} MiB`);

    // 2,000 pieces asked for at once, as a page could: every call is answered, the first few
    // with their piece and the rest with a refusal at once, so that the host never holds more
    // than a few pieces, read or waiting for the web view to pass them on.
    const { value } = await hostCall(vorn.driver, "vorn_drop_files");
    const burstMiB = await growthMiB(host, async () => {
      const read = await vorn.driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const { drop } = arguments[0];
        Promise.all(Array.from({ length: 2000 }, (_, i) =>
          window.__VORN_HOST__.invoke("vorn_drop_file_bytes", { drop, index: 0, offset: (i % 1024) * (1 << 20) })
            .then((b) => b.byteLength, (e) => String(e.message ?? e))))
          .then((answers) => done(answers), (e) => done(String(e)));`, value);
      assert.ok(Array.isArray(read) && read.length === 2000, String(read).slice(0, 200));
      const pieces = read.filter((a) => a === 2 ** 20).length;
      const refused = read.filter((a) => a === "too many pieces of dropped files were asked for at once").length;
      console.log(`2,000 piece reads at once: ${pieces} pieces of 1 MiB, ${refused} refused`);
      assert.equal(pieces + refused, 2000);
      assert.ok(pieces >= 16, `${pieces} pieces`);
    });
    console.log(`2,000 piece reads at once: host peak growth ${burstMiB.toFixed(0)} MiB`);
    assert.ok(burstMiB < 64, `the host grew by ${burstMiB.toFixed(0)} MiB`);
  });

  test("a drop of 10,000 files reaches the page whole", async () => {
    const many = path.join(dir, "many");
    await mkdir(many);
    const paths = [];
    for (let i = 0; i < 10000; i++) {
      const p = path.join(many, `f${String(i).padStart(5, "0")}.txt`);
      paths.push(p);
      await writeFile(p, `file ${i}\n`);
    }
    const seen = await vorn.driver.executeScript(() => window.__dropLog.drops.length);
    const host = await hostPid(vorn.driverPid);
    const { web, network } = await webKitPids(host);
    const started = Date.now();
    let failure;
    const [hostMiB, webMiB, networkMiB] = await growthMiB([host, web, network], async () => {
      await dropFrom(paths, zoneOnScreen);
      await vorn.driver.wait(async () => vorn.driver.executeScript(
        (n) => window.__dropLog.drops.length > n && window.__dropLog.drops[n].files !== null, seen), 300000)
        .catch((e) => { failure = e; });
    });
    console.log(`10,000-file drop: ${((Date.now() - started) / 1000).toFixed(1)} s; peak growth host ` +
                `${hostMiB.toFixed(0)} MiB, web process ${webMiB.toFixed(0)} MiB, network process ${networkMiB.toFixed(0)} MiB`);
    console.log(`after it: ${await memoryFigures({ host, web, network })}`);
    if (failure) throw failure;
    const got = await vorn.driver.executeScript(
      (n) => window.__dropLog.drops[n].files.map((f) => f.size).reduce((a, b) => a + b, 0) + ":" +
        window.__dropLog.drops[n].files.length, seen);
    const expected = paths.reduce((a, _, i) => a + `file ${i}\n`.length, 0);
    assert.equal(got, `${expected}:10000`);
  });
});
