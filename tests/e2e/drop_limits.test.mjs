// A drop of more files than the host can hold open: it holds what it can spare, says how many it
// left out, and keeps descriptors for everything else (a save, a new web process).
import assert from "node:assert/strict";
import { mkdir, mkdtemp, readdir, readFile, stat, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { DRAG_SOURCE, dragAndDrop, place, placeVornWindow, startDragSource } from "./file_drag.mjs";
import { exec, hostCall, hostCallBytes, hostPid, newProfile, startVorn, waitFor, webKitPids, windowGeometry } from "./harness.mjs";

const ADD_ZONE = `
  const zone = document.createElement("div");
  Object.assign(zone.style, { position: "fixed", left: "500px", top: "250px", width: "320px",
    height: "240px", zIndex: 2147483647, background: "#cde" });
  const log = { over: 0, drops: [], refused: [] };
  window.addEventListener("vorn:drop-refused", (e) => log.refused.push(e.detail));
  window.__dropLog = log;
  zone.addEventListener("dragover", (e) => { log.over += 1; e.preventDefault(); e.dataTransfer.dropEffect = "copy"; });
  zone.addEventListener("drop", (e) => {
    e.preventDefault();
    const files = Array.from(e.dataTransfer.files);
    log.drops.push({ count: files.length, bytes: files.reduce((a, f) => a + f.size, 0), last: files.at(-1)?.name });
  });
  document.body.appendChild(zone);
  const r = zone.getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
`;

const LIMIT = 4096;
const HELD = 2048;
const openDescriptors = async (pid) => (await readdir(`/proc/${pid}/fd`)).length;

describe("a drop of more files than the host can hold open", { skip: !DRAG_SOURCE && "VORN_DRAG_SOURCE not set" }, () => {
  let vorn;
  let dir;
  let host;
  let trace;
  let zoneOnScreen;

  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), "vorn-drop-limits-"));
    const script = path.join(dir, "script");
    await mkdir(script);
    await writeFile(path.join(script, "answers.json"), "[]");
    const profile = await newProfile();
    trace = path.join(profile, "trace.log");
    vorn = await startVorn({ profile, dialogs: script, env: { VORN_STARTUP_TRACE: trace } });
    host = await hostPid(vorn.driverPid);
    // The limit a desktop session may give, set on the running host (its own raise is done).
    const limited = await exec("prlimit", ["--pid", String(host), `--nofile=${LIMIT}:${LIMIT}`]);
    assert.equal(limited.code, 0, limited.err);
    const vornWindow = await placeVornWindow();
    const zone = await vorn.driver.executeScript(ADD_ZONE);
    const g = await windowGeometry(vornWindow);
    zoneOnScreen = { x: Math.round(g.x + zone.x), y: Math.round(g.y + zone.y) };
  });
  after(async () => { await vorn?.quit(); });

  test("5,000 files at a limit of 4,096: the first 2,048 arrive with one sentence for the rest; saves and a new web process still work", async () => {
    const many = path.join(dir, "many");
    await mkdir(many);
    const paths = [];
    for (let i = 0; i < 5000; i++) {
      const p = path.join(many, `f${String(i).padStart(5, "0")}.txt`);
      paths.push(p);
      await writeFile(p, `file ${i}\n`);
    }
    const before = await openDescriptors(host);
    const source = startDragSource(paths);
    const started = Date.now();
    try {
      await place(await source.windowId(), 20, 20);
      const over = await vorn.driver.executeScript(() => window.__dropLog.over);
      await dragAndDrop(source, { x: 80, y: 120 }, zoneOnScreen,
        async () => (await vorn.driver.executeScript(() => window.__dropLog.over)) > over);
    } finally {
      source.stop();
    }
    await vorn.driver.wait(async () => vorn.driver.executeScript(() => window.__dropLog.drops.length > 0), 120000,
      "the drop never reached the page");
    const log = await vorn.driver.executeScript(() => window.__dropLog);
    const held = await openDescriptors(host);
    console.log(`5,000 files at a limit of ${LIMIT}: ${((Date.now() - started) / 1000).toFixed(1)} s; host descriptors ` +
                `${before} before, ${held} holding the drop`);
    const expectedBytes = paths.slice(0, HELD).reduce((a, _, i) => a + `file ${i}\n`.length, 0);
    assert.deepEqual(log.drops, [{ count: HELD, bytes: expectedBytes, last: "f02047.txt" }]);
    assert.deepEqual(log.refused, ["2,952 more files were left out: Vorn takes up to 2,048 files in one drop."]);
    assert.ok(held <= before + HELD + 64, `${held} descriptors open`);

    // A save goes through the dialog and the file service as usual.
    const target = path.join(dir, "saved.pdf");
    await writeFile(path.join(dir, "script", "answers.json"), JSON.stringify([target]));
    assert.deepEqual(await hostCall(vorn.driver, "plugin:dialog|save", { options: { defaultPath: "saved.pdf" } }),
                     { ok: true, value: target });
    const made = path.join(dir, "made.pdf");
    assert.equal((await exec("qpdf", ["--empty", made])).code, 0);
    const bytes = await readFile(made);
    assert.deepEqual(await hostCallBytes(vorn.driver, "plugin:fs|write_file", [...bytes], { path: encodeURIComponent(target) }),
                     { ok: true, value: null });
    assert.equal((await stat(target)).size, bytes.length);
    assert.equal((await exec("qpdf", ["--check", target])).code, 0, "the saved file is a whole PDF");

    // The page's process ends: the host lets the drop go and brings the page back.
    const steps = async () => (await readFile(trace, "utf8").catch(() => "")).split("\n").map((l) => l.replace(/^\d+ /, ""));
    const { web } = await webKitPids(host);
    process.kill(web, "SIGKILL");
    await waitFor(async () => {
      const all = await steps();
      const last = all.lastIndexOf("page reloaded after its process ended");
      return last >= 0 && all.slice(last).includes("ipc asked session_get");
    }, "the interface to load again", 60000);
    const after = await openDescriptors(host);
    console.log(`after the web process ended and the page came back: host descriptors ${after}`);
    assert.ok(after < before + 64, `${after} descriptors still open`);
  });
});
