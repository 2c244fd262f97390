// Writes through the host replace the chosen file's directory entry: nothing is
// written through a link into a file elsewhere, and nothing half-written is left behind.
import assert from "node:assert/strict";
import { link, mkdir, mkdtemp, readdir, readFile, readlink, stat, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { hostCall, hostCallBytes, hostProcess, sleep, startVorn, waitFor } from "./harness.mjs";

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
