// Writes through the host replace the chosen file's directory entry: nothing is
// written through a link into a file elsewhere, and nothing half-written is left behind.
import assert from "node:assert/strict";
import { link, mkdir, mkdtemp, readdir, readFile, stat, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { hostCall, hostCallBytes, startVorn } from "./harness.mjs";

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
