// Writes through the host replace the chosen file's directory entry: nothing is
// written through a link into a file elsewhere, and nothing half-written is left behind.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { link, mkdir, mkdtemp, readdir, readFile, readlink, stat, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { exec, hostCall, hostCallBytes, hostProcess, newProfile, sleep, startVorn, waitFor } from "./harness.mjs";

describe("saving into a chosen folder", () => {
  let vorn;
  let dir;
  let script;
  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), "vorn-saving-"));
    script = path.join(dir, "script");
    await mkdir(script);
    await writeFile(path.join(script, "answers.json"), "[]");
    vorn = await startVorn({ dialogs: script });
  });
  after(async () => { await vorn?.quit(); });

  const save = (target, bytes) =>
    hostCallBytes(vorn.driver, "plugin:fs|write_file", bytes, { path: encodeURIComponent(target) });

  test("a hard link to a file outside the folder is replaced, the file outside keeps its bytes", async () => {
    const folder = path.join(dir, "results");
    const outside = path.join(dir, "outside");
    await mkdir(folder);
    await mkdir(outside);
    const secret = path.join(outside, "keys.txt");
    await writeFile(secret, "private key\n");
    const linked = path.join(folder, "scan.pdf");
    await link(secret, linked);

    await writeFile(path.join(script, "answers.json"), JSON.stringify([folder]));
    assert.deepEqual(await hostCall(vorn.driver, "plugin:dialog|open", { options: { directory: true, multiple: false, title: "Choose a folder for 2 files" } }),
                     { ok: true, value: folder });

    const bytes = [37, 80, 68, 70, 45, 0, 255, 10];
    assert.deepEqual(await save(linked, bytes), { ok: true, value: null });
    assert.deepEqual([...(await readFile(linked))], bytes);
    assert.equal(await readFile(secret, "utf8"), "private key\n");
    assert.equal((await stat(secret)).nlink, 1);

    // A save that cannot happen (the name is a folder) changes nothing and leaves nothing.
    await mkdir(path.join(folder, "taken"));
    const refused = await save(path.join(folder, "taken"), [1, 2, 3]);
    assert.equal(refused.ok, false);
    assert.match(refused.error, /^failed to open file at path: .*taken: /);
    assert.deepEqual((await readdir(folder)).sort(), ["scan.pdf", "taken"]);
  });
});

describe("a save cut short by SIGTERM", () => {
  let vorn;
  let dir;
  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), "vorn-saving-"));
    const script = path.join(dir, "script");
    await mkdir(script);
    vorn = await startVorn({ dialogs: script });
    await writeFile(path.join(script, "answers.json"), JSON.stringify([path.join(dir, "results")]));
  });
  after(async () => { await vorn?.quit(); });

  // The files the executable holds open in a folder, as the kernel names them.
  const openIn = async (pid, folder) => {
    const found = [];
    for (const fd of await readdir(`/proc/${pid}/fd`).catch(() => [])) {
      const target = await readlink(`/proc/${pid}/fd/${fd}`).catch(() => "");
      if (target.startsWith(folder + "/")) found.push(target);
    }
    return found;
  };

  test("leaves the old file whole and nothing else in the folder", async () => {
    const folder = path.join(dir, "results");
    await mkdir(folder);
    const target = path.join(folder, "scan.pdf");
    await writeFile(target, "the old content\n");
    assert.equal((await hostCall(vorn.driver, "plugin:dialog|open", { options: { directory: true, multiple: false, title: "Choose a folder for 2 files" } })).ok, true);
    const host = await hostProcess(vorn);

    await vorn.driver.executeScript(`
      const bytes = new Uint8Array(256 * 1024 * 1024).fill(0x6e);
      window.__VORN_HOST__.invokeBytes("plugin:fs|write_file", bytes, { path: encodeURIComponent(arguments[0]) })
        .catch(() => {});`, target);
    // The save is under way once the executable holds a new file in the folder open.
    const writing = await waitFor(async () => {
      const open = (await openIn(host, folder)).filter((f) => f !== target);
      return open.length ? open : undefined;
    }, "the save to start writing", 60000);
    process.kill(host, "SIGTERM");
    await waitFor(async () => !(await stat(`/proc/${host}`).then(() => true, () => false)) ||
      (await readFile(`/proc/${host}/stat`, "utf8")).includes(") Z "), "the executable to end", 20000);
    await sleep(200);

    assert.ok(writing.length > 0);
    assert.deepEqual(await readdir(folder), ["scan.pdf"], `being written: ${writing.join(", ")}`);
    assert.equal(await readFile(target, "utf8"), "the old content\n");
  });
});

describe("hidden save files left by a run ended by SIGKILL", () => {
  let vorn;
  let holder;
  after(async () => {
    holder?.kill();
    await vorn?.quit();
  });

  // Where the file system has no unnamed files, a save writes a hidden named file and notes it
  // in the program's state folder; a killed run leaves both. The next start removes the files
  // that unlocked notes name, and nothing else: no folder is searched.
  test("are removed at the next start, all but the one a running save holds", async () => {
    const dir = await mkdtemp(path.join(os.tmpdir(), "vorn-saving-"));
    const profile = await newProfile();
    const state = path.join(profile, "state");
    const notes = path.join(state, "app.vornkits.desktop", "pending-saves");
    const folder = path.join(dir, "results");
    await mkdir(notes, { recursive: true });
    await mkdir(folder);
    const stale = ".vorn-save-0123456789abcdef";
    const running = ".vorn-save-fedcba9876543210";
    const unnoted = ".vorn-save-00000000000000aa";
    for (const name of [stale, running, unnoted, "report.pdf"]) await writeFile(path.join(folder, name), name);
    for (const name of [stale, running]) await writeFile(path.join(notes, name), path.join(folder, name));
    // A save of another running Vorn holds its note locked.
    holder = spawn("flock", [path.join(notes, running), "sleep", "60"], { stdio: "ignore" });
    await waitFor(async () => (await exec("flock", ["--nonblock", path.join(notes, running), "true"])).code !== 0,
      "the running save's lock");

    vorn = await startVorn({ profile, env: { XDG_STATE_HOME: state } });
    await waitFor(async () => !(await readdir(folder)).includes(stale), "the stale save's file removed", 15000);
    assert.deepEqual((await readdir(folder)).sort(), [unnoted, running, "report.pdf"].sort());
    assert.deepEqual(await readdir(notes), [running]);
  });
});
