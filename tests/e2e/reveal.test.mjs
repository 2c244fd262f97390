// Showing a saved file in the file manager: through the session bus, which may start the file
// manager on demand, without holding the window; the folder opens when no file manager answers.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, readFile, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, describe, test } from "node:test";

import { exec, hostCall, startVorn } from "./harness.mjs";

const STANDIN = process.env.VORN_FILE_MANAGER;
const DELAY_MS = 1500;

const lines = async (file) =>
  (await readFile(file, "utf8").catch(() => "")).trim().split("\n").filter(Boolean).map((l) => JSON.parse(l));

// Times one call made from the page, measured in the page.
const timedCall = (d, command, args) => d.executeAsyncScript(`
  const done = arguments[arguments.length - 1];
  const t0 = performance.now();
  window.__VORN_HOST__.invoke(arguments[0], arguments[1]).then(
    (value) => done({ ok: true, value, ms: performance.now() - t0 }),
    (error) => done({ ok: false, error: String(error), ms: performance.now() - t0 }));`, command, args);

describe("show_in_folder", () => {
  let vorn;
  let dir;
  let file;
  let record;
  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), "vorn-reveal-"));
    file = path.join(dir, "saved file é.pdf");
    await writeFile(file, "%PDF-1.7\n");
    record = path.join(dir, "file-manager.jsonl");
    const dialogs = path.join(dir, "dialogs");
    await mkdir(dialogs);
    await writeFile(path.join(dialogs, "answers.json"), "[]");
    await writeFile(path.join(dialogs, "reveal-on-bus"), "");
    vorn = await startVorn({ dialogs });
  });
  after(async () => { await vorn?.quit(); });

  test("with no file manager on the bus the folder opens", async () => {
    const r = await hostCall(vorn.driver, "plugin:opener|reveal_item_in_dir", { paths: [file] });
    assert.deepEqual(r, { ok: true, value: null });
    const opened = (await lines(path.join(vorn.dialogs, "requests.jsonl"))).filter((x) => x.kind === "open");
    assert.deepEqual(opened.map((x) => x.url), [pathToFileURL(dir).href]);
  });

  test("the bus starts the file manager; the window goes on meanwhile", async () => {
    // Announce the stand-in to the session bus, which starts it on the first call.
    const services = path.join(process.env.XDG_DATA_HOME, "dbus-1", "services");
    await mkdir(services, { recursive: true });
    await writeFile(path.join(services, "org.freedesktop.FileManager1.service"),
      `[D-BUS Service]\nName=org.freedesktop.FileManager1\nExec=${STANDIN} ${record} ${DELAY_MS}\n`);
    const reload = await exec("gdbus", ["call", "--session", "--dest", "org.freedesktop.DBus",
      "--object-path", "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ReloadConfig"]);
    assert.equal(reload.code, 0, reload.err);

    const d = vorn.driver;
    const both = await d.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const h = window.__VORN_HOST__;
      const t0 = performance.now();
      const at = (p) => p.then((v) => ({ v, ms: performance.now() - t0 }), (e) => ({ e: String(e), ms: performance.now() - t0 }));
      const reveal = at(h.invoke("plugin:opener|reveal_item_in_dir", { paths: [arguments[0]] }));
      const version = at(h.invoke("plugin:app|version"));
      Promise.all([reveal, version]).then(done);`, file);
    const [reveal, version] = both;
    assert.equal(reveal.v, null, JSON.stringify(reveal));
    assert.ok(reveal.ms >= DELAY_MS, `answered after the file manager did (${reveal.ms} ms)`);
    assert.equal(version.v, "0.4.0");
    assert.ok(version.ms < DELAY_MS / 2, `another call was answered meanwhile (${version.ms} ms)`);

    const calls = await lines(record);
    assert.deepEqual(calls, [{ method: "ShowItems", uris: [pathToFileURL(file).href], startup: "" }]);
    const opened = (await lines(path.join(vorn.dialogs, "requests.jsonl"))).filter((x) => x.kind === "open");
    assert.equal(opened.length, 1, "no folder opened this time");

    // A running file manager answers the next call too; several paths are shown one by one.
    const second = path.join(dir, "second.png");
    await writeFile(second, "x");
    const r = await timedCall(d, "plugin:opener|reveal_item_in_dir", { paths: [file, second] });
    assert.equal(r.ok, true, JSON.stringify(r));
    assert.deepEqual((await lines(record)).slice(1).map((c) => c.uris),
                     [[pathToFileURL(file).href], [pathToFileURL(second).href]]);
  });
});
