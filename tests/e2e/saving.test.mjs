// Result downloads become saves through the host: one file through the save dialog, several
// through one folder dialog with numbered names; the bytes on disk equal the results and the
// run in Recent shows what was saved.
import assert from "node:assert/strict";
import { chmod, mkdir, mkdtemp, readFile, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { By, clickByText, reloadInterface, savedFiles, saveScreenshot, sleep, startVorn, waitFor } from "./harness.mjs";

// Results as the tool widget offers them: links to blobs with the file name in `download`,
// clicked by a script ("Download all" clicks them 400 ms apart). Resolves when all are clicked.
function clickDownloads(driver, results, gapMs = 400) {
  return driver.executeAsyncScript(`
    const [results, gap, done] = arguments;
    const links = results.map(({ name, bytes }) => {
      const a = document.createElement("a");
      a.download = name;
      a.href = URL.createObjectURL(new Blob([new Uint8Array(bytes)]));
      a.textContent = name;
      document.body.appendChild(a);
      return a;
    });
    links.forEach((a, i) => setTimeout(() => { a.click(); if (i === links.length - 1) done(a.href); }, i * gap));
  `, results, gapMs);
}

const requestsOf = async (dir) => (await readFile(path.join(dir, "requests.jsonl"), "utf8").catch(() => ""))
  .trim().split("\n").filter(Boolean).map((l) => JSON.parse(l));
const fileBytes = (p) => readFile(p).then((b) => [...b], () => null);

describe("saving results through the host", () => {
  let vorn;
  let dir;
  let script;
  const answer = (list) => writeFile(path.join(script, "answers.json"), JSON.stringify(list));

  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), "vorn-saving-"));
    script = path.join(dir, "script");
    await mkdir(script);
    await answer([]);
    vorn = await startVorn({ dialogs: script });
    // A run of Merge PDF a moment ago, as the tool widget records it when a run starts.
    const d = vorn.driver;
    await reloadInterface(d, `
      localStorage.setItem("vorn_desktop_recent_v1", JSON.stringify([{ id: "run-e2e", tool: "merge-pdf", count: 3,
        at: Date.now(), local: true, name: null, path: null, savedCount: 0, saved: false }]));
      localStorage.setItem("vorn_desktop_prefs_v1", JSON.stringify({ analytics: "off" }));
      location.hash = "#/pdf-tools/merge-pdf/";`);
  });
  after(async () => { await vorn?.quit(); });

  test("one download opens the save dialog and writes the result's bytes there", async () => {
    const d = vorn.driver;
    const target = path.join(dir, "merged.pdf");
    await answer([target]);
    const bytes = [37, 80, 68, 70, 45, 0, 255, 128, 10];
    await clickDownloads(d, [{ name: "merged.pdf", bytes }]);
    await waitFor(async () => (await fileBytes(target)) !== null, "the saved file");
    assert.deepEqual(await fileBytes(target), bytes);
    const saves = (await requestsOf(script)).filter((r) => r.kind === "save");
    assert.deepEqual(saves, [{ kind: "save", defaultPath: "merged.pdf" }]);
    assert.equal(await d.executeScript("return location.hash"), "#/pdf-tools/merge-pdf/", "the page stays");
  });

  test("three downloads 400 ms apart make one folder choice with numbered names", async () => {
    const d = vorn.driver;
    const folder = path.join(dir, "all");
    await mkdir(folder);
    await writeFile(path.join(folder, "page.png"), "already here");
    await answer([folder]);
    const results = [
      { name: "page.png", bytes: [137, 80, 78, 71, 1] },
      { name: "page.png", bytes: [137, 80, 78, 71, 2] },
      { name: "notes", bytes: [110, 111] },
    ];
    await clickDownloads(d, results);
    const expected = { "page (2).png": results[0].bytes, "page (3).png": results[1].bytes, notes: results[2].bytes };
    await waitFor(async () => (await savedFiles(folder)).length === 4, "three files in the folder");
    for (const [name, bytes] of Object.entries(expected)) {
      assert.deepEqual(await fileBytes(path.join(folder, name)), bytes, name);
    }
    assert.equal(await readFile(path.join(folder, "page.png"), "utf8"), "already here");
    const folders = (await requestsOf(script)).filter((r) => r.kind === "folder");
    assert.deepEqual(folders, [{ kind: "folder", title: "Choose a folder for 3 files", defaultPath: "" }]);
  });

  test("Recent runs show the saved run with its first file and how many more", async () => {
    const d = vorn.driver;
    await d.executeScript(`location.hash = "#/"`);
    const row = await waitFor(() => d.executeScript(`
      const row = document.querySelector(".recent-row");
      return row && { title: row.querySelector(".recent-row-title").textContent,
        tool: row.querySelector(".recent-row-tool").textContent,
        status: row.querySelector(".recent-row-status").textContent,
        action: row.querySelector(".recent-row-action").textContent };`), "the Recent list");
    assert.deepEqual(row, { title: "merged.pdf + 3 more", tool: "Merge PDF", status: "Saved", action: "Reveal" });
    await saveScreenshot(d, "saving-recent");
  });

  test("a save that fails says so in one line and writes nothing", async () => {
    const d = vorn.driver;
    // The line is drawn on the tool page whose results it is about.
    await d.executeScript(`location.hash = "#/pdf-tools/merge-pdf/"`);
    await waitFor(() => d.executeScript(`return document.querySelector(".tool-widget") !== null`), "the tool page");
    const target = path.join(dir, "gone.pdf");
    await answer([target]);
    // The result is released before the batch is saved.
    await d.executeScript(`
      const a = document.createElement("a");
      a.download = "gone.pdf";
      a.href = URL.createObjectURL(new Blob([new Uint8Array([1, 2])]));
      document.body.appendChild(a);
      a.click();
      URL.revokeObjectURL(a.href);`);
    const alert = await waitFor(() => d.executeScript(
      `return document.querySelector(".save-failed[role=alert]")?.textContent ?? null`), "the failure line");
    assert.equal(alert, "gone.pdf could not be saved.");
    assert.equal(await fileBytes(target), null);
    await d.findElement(By.css(".save-failed button[aria-label=Dismiss]")).click();
    await waitFor(async () => (await d.executeScript(`return document.querySelector(".save-failed") === null`)),
      "the line to go");
  });

  test("with reveal after save on, the first saved file is shown in the file manager", async () => {
    const d = vorn.driver;
    await reloadInterface(d, `
      localStorage.setItem("vorn_desktop_prefs_v1", JSON.stringify({ analytics: "off", revealAfterSave: true,
        saveFolder: arguments[0] }))`, dir);
    const folder = path.join(dir, "revealed");
    await mkdir(folder);
    await answer([folder]);
    await clickDownloads(d, [{ name: "a.jpg", bytes: [1] }, { name: "b.jpg", bytes: [2] }]);
    await waitFor(async () => (await requestsOf(script)).some((r) => r.kind === "reveal"), "a reveal");
    const requests = await requestsOf(script);
    assert.deepEqual(requests.filter((r) => r.kind === "reveal"), [{ kind: "reveal", path: path.join(folder, "a.jpg") }]);
    assert.deepEqual(requests.filter((r) => r.kind === "folder").at(-1),
      { kind: "folder", title: "Choose a folder for 2 files", defaultPath: dir });
  });
});

describe("saving a tool's results: what the failure line says, when it goes, and Download all's names", () => {
  let vorn;
  let d;
  let dir;
  let photo;
  const answer = (list) => writeFile(path.join(vorn.dialogs, "answers.json"), JSON.stringify(list));
  const state = () => d.executeScript(`return document.querySelector(".tool-widget")?.dataset.state ?? null`);
  const notice = () => d.executeScript(`return document.querySelector(".tool-widget .save-failed[role=alert]")?.textContent ?? null`);
  const openTool = async (slug) => {
    await d.executeScript(`location.hash = arguments[0]`, `#/conversion/${slug}/`);
    await waitFor(async () => (await state()) === "idle" &&
      (await d.executeScript(`return document.querySelector(".tool-page[data-tool]")?.dataset.tool`)) === slug, `${slug}`);
  };
  // A run of WEBP to JPG through the scripted engine, which gives these results.
  const runWith = async (outputs) => {
    await d.executeScript(`window.__VORN_TEST_ENGINE__ = arguments[0]`, { slug: "webp-to-jpg", outputs });
    await d.findElement(By.css(".tool-drop input[type=file]")).sendKeys(photo);
    await waitFor(async () => (await state()) === "ready", "the file");
    await waitFor(() => d.executeScript(`const b = document.querySelector(".run-button"); return b && !b.disabled`), "the run button");
    await d.findElement(By.css(".run-button")).click();
    await waitFor(async () => (await state()) === "done", "the results");
  };
  const download = (label) => clickByText(d, ".results-actions button", label);
  // A folder this user cannot write in: permissions do not bind root, /sys does.
  const readOnlyFolder = async () => {
    if (process.getuid?.() === 0) return "/sys";
    const folder = await mkdtemp(path.join(dir, "locked-"));
    await chmod(folder, 0o555);
    return folder;
  };

  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), "vorn-saving-tool-"));
    photo = path.join(dir, "holiday.webp");
    await writeFile(photo, "RIFF....WEBP");
    vorn = await startVorn();
    d = vorn.driver;
    await d.executeScript(`localStorage.setItem("vorn_desktop_prefs_v1", JSON.stringify({ analytics: "off" }))`);
    await openTool("webp-to-jpg");
  });
  after(async () => { await vorn?.quit(); });

  test("a read-only folder: the line names the file as chosen and says why; Start over takes it away", async () => {
    await runWith([{ name: "holiday.jpg", type: "image/jpeg", content: "one" }]);
    await answer([path.join(await readOnlyFolder(), "my holiday.jpg")]);
    await download("Download");
    await waitFor(notice, "the failure line");
    assert.equal(await notice(), "my holiday.jpg could not be saved because its folder is read-only.");
    await saveScreenshot(d, "save-failed-read-only");
    await clickByText(d, ".results-actions button", "Start over");
    await waitFor(async () => (await state()) === "idle", "idle");
    assert.equal(await notice(), null);
  });

  test("a folder removed after it was chosen: the line says so; another tool does not show it", async () => {
    await runWith([{ name: "a.jpg", type: "image/jpeg", content: "a" }, { name: "b.jpg", type: "image/jpeg", content: "b" }]);
    const folder = path.join(dir, "removed");
    await mkdir(folder);
    await answer([{ path: folder, removeFolder: true }]);
    await download("Download all");
    await waitFor(notice, "the failure line");
    assert.equal(await notice(), "a.jpg could not be saved because its folder is no longer there; 0 of 2 files were saved.");
    await openTool("heic-to-jpg");
    assert.equal(await notice(), null);
    await openTool("webp-to-jpg");
    assert.equal(await notice(), null);
  });

  test("a failure of a click made before Start over is not shown on the new run", async () => {
    await runWith([{ name: "late.jpg", type: "image/jpeg", content: "late" }]);
    await answer([path.join(await readOnlyFolder(), "late.jpg")]);
    await download("Download");
    await clickByText(d, ".results-actions button", "Start over");
    await runWith([{ name: "next.jpg", type: "image/jpeg", content: "next" }]);
    await sleep(1500);
    assert.equal(await notice(), null);
    const asked = (await requestsOf(vorn.dialogs)).filter((r) => r.kind === "save").at(-1);
    assert.deepEqual(asked, { kind: "save", defaultPath: "late.jpg" }, "the save was tried");
  });

  test("Download all into a folder holding those names: each listed name is written under itself or numbered from itself", async () => {
    await clickByText(d, ".results-actions button", "Start over");
    await waitFor(async () => (await state()) === "idle", "idle");
    await runWith([{ name: "x.jpg", type: "image/jpeg", content: "first" }, { name: "x.jpg", type: "image/jpeg", content: "second" },
      { name: "y.jpg", type: "image/jpeg", content: "third" }]);
    const listed = await d.executeScript(`return [...document.querySelectorAll(".download-row-name")].map((e) => e.textContent.trim())`);
    assert.deepEqual(listed, ["x.jpg", "x (2).jpg", "y.jpg"]);
    const folder = path.join(dir, "all");
    await mkdir(folder);
    await writeFile(path.join(folder, "x.jpg"), "already here");
    await writeFile(path.join(folder, "y.jpg"), "already here");
    await answer([folder]);
    await download("Download all");
    await waitFor(async () => (await savedFiles(folder)).length === 5, "three more files in the folder");
    const onDisk = {};
    for (const name of await savedFiles(folder)) onDisk[name] = await readFile(path.join(folder, name), "utf8");
    assert.deepEqual(onDisk, { "x.jpg": "already here", "y.jpg": "already here",
      "x (2).jpg": "second", "x (3).jpg": "first", "y (2).jpg": "third" });
    assert.equal(await notice(), null);
  });

  test("Download all of a numbered name that is taken numbers it once from its own base, again and again", async () => {
    await clickByText(d, ".results-actions button", "Start over");
    await waitFor(async () => (await state()) === "idle", "idle");
    await runWith([{ name: "x.png", type: "image/png", content: "plain" }, { name: "x (2).png", type: "image/png", content: "numbered" }]);
    const folder = path.join(dir, "numbered");
    await mkdir(folder);
    await writeFile(path.join(folder, "x.png"), "already here");
    await writeFile(path.join(folder, "x (2).png"), "already here");
    const rounds = [
      { "x (3).png": "plain", "x (4).png": "numbered" },
      { "x (5).png": "plain", "x (6).png": "numbered" },
    ];
    const expected = { "x.png": "already here", "x (2).png": "already here" };
    for (const round of rounds) {
      Object.assign(expected, round);
      await answer([folder]);
      await download("Download all");
      await waitFor(async () => (await savedFiles(folder)).length >= Object.keys(expected).length, "two more files in the folder");
      const onDisk = {};
      for (const name of await savedFiles(folder)) onDisk[name] = await readFile(path.join(folder, name), "utf8");
      assert.deepEqual(onDisk, expected);
    }
    assert.equal(await notice(), null);
  });
});

describe("links to the web and to mail", () => {
  let vorn;
  before(async () => { vorn = await startVorn(); });
  after(async () => { await vorn?.quit(); });

  test("a person's click opens them with the system handler; a script's click opens nothing", async () => {
    const d = vorn.driver;
    await d.executeScript(`
      const box = document.createElement("div");
      box.style = "position:fixed;left:300px;top:300px;z-index:99999;background:#fff;padding:8px";
      for (const [id, href] of [["web", "https://example.org/page"], ["mail", "MAILTO:help@example.org"],
                                ["scripted", "https://example.org/scripted"], ["inside", "#/settings"]]) {
        const a = document.createElement("a");
        a.id = id; a.href = href; a.textContent = id; a.style = "display:block;padding:4px";
        box.appendChild(a);
      }
      document.body.appendChild(box);`);
    for (const id of ["web", "mail"]) {
      await d.actions().move({ origin: await d.findElement(By.id(id)) }).click().perform();
    }
    await d.executeScript(`document.getElementById("scripted").click()`);
    await d.actions().move({ origin: await d.findElement(By.id("inside")) }).click().perform();
    await waitFor(async () => (await d.executeScript("return location.hash")) === "#/settings", "Settings");
    const opens = async () => (await requestsOf(vorn.dialogs)).filter((r) => r.kind === "open").map((r) => r.url);
    const opened = await waitFor(async () => { const urls = await opens(); return urls.length >= 2 && urls; }, "the two links opened");
    assert.deepEqual(opened, ["https://example.org/page", "MAILTO:help@example.org"]);
  });
});
