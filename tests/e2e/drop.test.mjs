// Files dragged from another program (a GTK drag source standing in for the file manager)
// reach the page's drop zones as File objects with their names and bytes.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { mkdtemp, rm, symlink, truncate, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { DRAG_SOURCE, dragAndDrop, place, placeVornWindow, startDragSource } from "./file_drag.mjs";
import {
  APP_URL, growthMiB, hostCall, hostPid, saveScreenshot, sleep, startVorn, waitForInterface, windowGeometry,
} from "./harness.mjs";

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

  test("a dropped file swapped for a link after the drop is not read through the link", async () => {
    const swapped = path.join(dir, "swapped.txt");
    const secret = path.join(dir, "secret.txt");
    await writeFile(swapped, "dropped\n");
    await writeFile(secret, "secret\n");
    const seen = await vorn.driver.executeScript(() => window.__dropLog.drops.length);
    await dropFrom([swapped], zoneOnScreen);
    const log = await waitForDrops(seen + 1);
    assert.deepEqual(log.drops[seen].files.map((f) => f.sha256), [sha256(Buffer.from("dropped\n"))]);

    const { value } = await hostCall(vorn.driver, "vorn_drop_files");
    assert.deepEqual(value.files.map((f) => f.name), ["swapped.txt"]);
    await rm(swapped);
    await symlink(secret, swapped);
    assert.deepEqual(await hostCall(vorn.driver, "vorn_drop_file_bytes", { drop: value.drop, index: 0 }), {
      ok: false, error: "the dropped file could not be read: the file was replaced since it was dropped",
    });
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
    await dropFrom([huge, files.second.path], zoneOnScreen);
    const log = await waitForDrops(seen + 1);
    assert.deepEqual(log.drops[seen].files.map((f) => f.name), ["second.txt"]);
    assert.deepEqual(log.refused, ["huge disk.img is over 2 GB, the largest file Vorn takes, so it was left out."]);
    const listed = await hostCall(vorn.driver, "vorn_drop_files");
    assert.deepEqual(listed.value.files.map((f) => f.name), ["second.txt"]);
  });

  test("a large drop reaches the page whole while the host holds one piece of it at a time", async () => {
    const size = 256 * 2 ** 20;
    const gig = await sparseFile("gig.bin", size);
    const seen = await vorn.driver.executeScript(() => window.__dropLog.drops.length);
    const pid = await hostPid(vorn.driverPid);
    let log;
    let failure;
    const grew = await growthMiB(pid, async () => {
      await dropFrom([gig], zoneOnScreen);
      await vorn.driver.wait(async () => vorn.driver.executeScript(
        (n) => window.__dropLog.drops.length > n && window.__dropLog.drops[n].files !== null, seen), 240000)
        .catch((e) => { failure = e; });
      log = await vorn.driver.executeScript(() => window.__dropLog);
    });
    console.log(`host memory rose by ${grew.toFixed(0)} MiB while a ${size / 2 ** 20} MiB file was dropped`);
    if (failure) throw failure;
    assert.deepEqual(log.drops[seen].files.map((f) => [f.name, f.size, f.sha256]), [["gig.bin", size, "last byte 0"]]);
    assert.ok(grew < 64, `the host grew by ${grew.toFixed(0)} MiB`);
  });
});
