// GTK's own save dialog, driven with the keyboard under the virtual display: saving over a
// file that exists asks first, and the answer decides what is on disk.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, readdir, readFile, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { ARTIFACTS, exec, hostProcess, reloadInterface, sleep, startVorn, waitFor, xdotool } from "./harness.mjs";

const OLD = "the old content\n";
const NEW = "the new result\n";

describe("the real save dialog over an existing file", () => {
  let vorn;
  let host;
  let folder;
  let target;
  before(async () => {
    const dir = await mkdtemp(path.join(os.tmpdir(), "vorn-real-dialogs-"));
    folder = path.join(dir, "results");
    await mkdir(folder);
    target = path.join(folder, "report.txt");
    vorn = await startVorn({ realDialogs: true });
    host = await hostProcess(vorn);
    await reloadInterface(vorn.driver, `localStorage.setItem("vorn_desktop_prefs_v1",
      JSON.stringify({ analytics: "off", saveFolder: arguments[0] }))`, folder);
  });
  after(async () => { await vorn?.quit(); });

  // The host's visible windows that show something (each has a 1×1 companion too).
  const windows = async () => {
    const ids = (await exec("xdotool", ["search", "--onlyvisible", "--pid", String(host), ""])).out.trim().split("\n").filter(Boolean);
    const shown = [];
    for (const id of ids) {
      const geometry = (await exec("xdotool", ["getwindowgeometry", id])).out;
      if (!/Geometry: 1x1\b/.test(geometry)) shown.push(id);
    }
    return shown;
  };
  const gone = async (id) => !(await windows()).includes(id);

  // A result offered as the tool widget offers it, clicked: the save flow opens the dialog.
  const download = (text) => vorn.driver.executeScript(`
    const a = document.createElement("a");
    a.download = "report.txt";
    a.href = URL.createObjectURL(new Blob([arguments[0]]));
    document.body.appendChild(a);
    a.click();
    a.remove();`, text);

  const press = async (window, key) => {
    await xdotool("windowfocus", "--sync", window);
    await sleep(300);
    await xdotool("key", "--clearmodifiers", key);
  };

  async function openChooserAndAccept() {
    const initial = await windows();
    await download(NEW);
    const chooser = await waitFor(async () => (await exec("xdotool", ["search", "--onlyvisible", "--name", "^Save$"])).out.trim().split("\n")[0],
      "the save dialog");
    // The dialog opens in the save folder with the result's name filled in: Return saves.
    await sleep(1500);
    await press(chooser, "Return");
    const question = await waitFor(async () => (await windows()).find((w) => w !== chooser && !initial.includes(w)),
      "the question whether to replace the file");
    return { chooser, question };
  }

  test("Cancel on the question keeps the old file; the dialog stays until it is cancelled too", async () => {
    await writeFile(target, OLD);
    const { chooser, question } = await openChooserAndAccept();
    // The web view's screenshot has no dialogs in it: the whole display does.
    await mkdir(ARTIFACTS, { recursive: true });
    await exec("import", ["-window", "root", path.join(ARTIFACTS, "real-dialog-replace-question.png")]);
    await press(question, "Escape");
    await waitFor(() => gone(question), "the question to close");
    assert.equal(await gone(chooser), false, "the save dialog is still open");
    await press(chooser, "Escape");
    await waitFor(() => gone(chooser), "the save dialog to close");
    await sleep(1000);
    assert.equal(await readFile(target, "utf8"), OLD);
    assert.deepEqual(await readdir(folder), ["report.txt"]);
  });

  test("Replace on the question writes the result over the file", async () => {
    await writeFile(target, OLD);
    const { chooser, question } = await openChooserAndAccept();
    await press(question, "Return");
    await waitFor(async () => (await readFile(target, "utf8")) === NEW, "the result on disk");
    assert.ok((await gone(question)) && (await gone(chooser)), "both dialogs closed");
    assert.deepEqual(await readdir(folder), ["report.txt"]);
  });
});
