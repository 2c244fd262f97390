// Settings in the real executable: the save folder chosen through the folder dialog is where the
// next save dialog opens, reveal after save reveals, clearing Recent runs empties Home's list,
// and signing out returns to the sign-in screen with the credential store emptied.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, readFile, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { By, hostCall, reloadInterface, saveScreenshot, startVorn, waitFor } from "./harness.mjs";

const requestsOf = async (dir) => (await readFile(path.join(dir, "requests.jsonl"), "utf8").catch(() => ""))
  .trim().split("\n").filter(Boolean).map((l) => JSON.parse(l));

// A result link as the tool widget offers it, clicked by a script.
const clickDownload = (driver, name, bytes) => driver.executeScript(`
  const a = document.createElement("a");
  a.download = arguments[0];
  a.href = URL.createObjectURL(new Blob([new Uint8Array(arguments[1])]));
  document.body.appendChild(a);
  a.click();
  a.remove();`, name, bytes);

describe("settings", () => {
  let vorn, d, dir, script;
  const answer = (list) => writeFile(path.join(script, "answers.json"), JSON.stringify(list));
  const text = (css) => d.executeScript(`return document.querySelector(arguments[0])?.textContent.trim() ?? null`, css);
  const rowButtons = (label) => d.executeScript(`
    const row = [...document.querySelectorAll(".settings-row")].find((r) => r.querySelector(".settings-row-label").textContent === arguments[0]);
    return row ? [...row.querySelectorAll("button, a")].map((b) => b.textContent.trim()) : null;`, label);
  const clickIn = async (label, button) => {
    const rows = await d.findElements(By.css(".settings-row"));
    for (const row of rows) {
      if ((await row.findElement(By.css(".settings-row-label")).getText()) !== label) continue;
      for (const b of await row.findElements(By.css("button, a"))) {
        if ((await b.getText()).trim() === button || (await b.getAttribute("aria-label")) === button) return b.click();
      }
    }
    throw new Error(`no ${button} in the row ${label}`);
  };
  const openSettings = async () => {
    await d.executeScript(`location.hash = "#/settings"`);
    await waitFor(() => d.executeScript(`return !!document.querySelector(".settings-page")`), "Settings");
  };

  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), "vorn-settings-"));
    script = path.join(dir, "script");
    await mkdir(script);
    await answer([]);
    vorn = await startVorn({ dialogs: script });
    d = vorn.driver;
    await reloadInterface(d, `localStorage.setItem("vorn_desktop_prefs_v1", JSON.stringify({ analytics: "off" }))`);
    await openSettings();
  });
  after(async () => { await vorn?.quit(); });

  test("the page shows every row; a screenshot of it", async () => {
    const rows = await d.executeScript(`return [...document.querySelectorAll(".settings-row-label")].map((e) => e.textContent)`);
    assert.deepEqual(rows, ["Save dialogs open in", "Show saved files in Files", "Signed in as", "This PC",
      "Share anonymous usage statistics", "Recent runs", "Updates and about", "Open files", "Search tools"]);
    assert.equal(await text(".settings-save-folder"), "Last used folder");
    assert.deepEqual(await rowButtons("Save dialogs open in"), ["Change"]);
    assert.equal(await text(".settings-email"), "e2e@example.com");
    assert.deepEqual(await d.executeScript(`return [...document.querySelectorAll(".key-cap")].map((e) => e.textContent)`), ["Ctrl+O", "Ctrl+K"]);
    // The distribution's own name and version, as this machine's os-release gives them.
    const osRelease = await readFile("/etc/os-release", "utf8").catch(() => readFile("/usr/lib/os-release", "utf8"));
    const field = (key) => new RegExp(`^${key}="?([^"\\n]*)"?$`, "m").exec(osRelease)?.[1];
    assert.ok(field("NAME") && field("VERSION_ID"), "this machine's os-release names it");
    assert.equal(await d.executeScript(`return [...document.querySelectorAll(".settings-row")][3].querySelector(".settings-value")?.textContent`),
      `${field("NAME")} ${field("VERSION_ID")}`);
    await saveScreenshot(d, "settings");
  });

  test("the folder chosen in Settings is where the next save dialog opens; Reset forgets it", async () => {
    const folder = path.join(dir, "out");
    await mkdir(folder);
    await answer([folder]);
    await clickIn("Save dialogs open in", "Change");
    await waitFor(async () => (await text(".settings-save-folder")) === folder, "the chosen folder shown");
    assert.deepEqual(await rowButtons("Save dialogs open in"), ["Change", "Reset"]);
    assert.deepEqual((await requestsOf(script)).at(-1), { kind: "folder", title: "Choose where Save dialogs open", defaultPath: "" });

    // A cancelled dialog starts in the chosen folder and changes nothing.
    await answer([null]);
    await clickIn("Save dialogs open in", "Change");
    await waitFor(async () => (await requestsOf(script)).length === 2, "the second folder dialog");
    assert.deepEqual((await requestsOf(script)).at(-1), { kind: "folder", title: "Choose where Save dialogs open", defaultPath: folder });
    assert.equal(await text(".settings-save-folder"), folder);

    const target = path.join(folder, "result.pdf");
    await answer([target]);
    await clickDownload(d, "result.pdf", [37, 80, 68, 70]);
    await waitFor(() => readFile(target).then(() => true, () => false), "the saved file");
    assert.deepEqual((await requestsOf(script)).at(-1), { kind: "save", defaultPath: target });

    await clickIn("Save dialogs open in", "Reset");
    await waitFor(async () => (await text(".settings-save-folder")) === "Last used folder", "Last used folder again");
    assert.deepEqual(await rowButtons("Save dialogs open in"), ["Change"]);
    const stored = await d.executeScript(`return JSON.parse(localStorage.getItem("vorn_desktop_prefs_v1"))`);
    assert.equal(stored.saveFolder, null);
  });

  test("with the reveal switch on, a save shows the file in the file manager", async () => {
    const label = "Show saved files in Files";
    const switchState = () => d.executeScript(`return document.querySelector('[role="switch"][aria-label="Show saved files in Files"]').getAttribute("aria-checked")`);
    assert.equal(await switchState(), "false");
    const target = path.join(dir, "no-reveal.pdf");
    await answer([target]);
    await clickDownload(d, "no-reveal.pdf", [1]);
    await waitFor(() => readFile(target).then(() => true, () => false), "the first file");

    await clickIn(label, label);
    assert.equal(await switchState(), "true");
    const revealed = path.join(dir, "revealed.pdf");
    await answer([revealed]);
    await clickDownload(d, "revealed.pdf", [2]);
    await waitFor(async () => (await requestsOf(script)).some((r) => r.kind === "reveal"), "the reveal");
    assert.deepEqual((await requestsOf(script)).filter((r) => r.kind === "reveal"), [{ kind: "reveal", path: revealed }]);
    await clickIn(label, label);
    assert.equal(await switchState(), "false");
  });

  test("Clear empties Home's Recent list at once", async () => {
    await reloadInterface(d, `
      localStorage.setItem("vorn_desktop_recent_v1", JSON.stringify([{ id: "run-e2e", tool: "merge-pdf", count: 2,
        at: Date.now(), local: true, name: null, path: null, savedCount: 0, saved: false }]));
      location.hash = "#/";`);
    await waitFor(() => d.executeScript(`return document.querySelectorAll(".recent-row").length === 1`), "one Recent row");
    await openSettings();
    await clickIn("Recent runs", "Clear");
    assert.equal(await d.executeScript(`return localStorage.getItem("vorn_desktop_recent_v1")`), "[]");
    await d.executeScript(`location.hash = "#/"`);
    await waitFor(() => d.executeScript(`return !!document.querySelector(".home-recent-head, .home-page, main")`), "Home");
    assert.equal(await d.executeScript(`return document.querySelectorAll(".recent-row").length`), 0);
  });

  test("Sign out returns to the sign-in screen and empties the credential store", async () => {
    assert.deepEqual(await hostCall(d, "session_get"), { ok: true, value: "e2e-session" });
    await openSettings();
    await clickIn("Signed in as", "Sign out");
    await waitFor(() => d.executeScript(`return !!document.querySelector("#sign-in-email") && !document.querySelector(".app-shell")`), "the sign-in screen");
    await waitFor(async () => (await hostCall(d, "session_get")).value === null, "the emptied credential store");
    const state = await d.executeScript(`return JSON.parse(localStorage.getItem("vorn_desktop_state_v1"))`);
    assert.equal(state.token, null);
    assert.equal(state.email, null);
  });
});
