// Corrupt values in local storage, as a crash, an old version or a hand edit could leave them:
// after a restart the window still draws Home, and no row reads "undefined", "NaN" or
// "Invalid Date"; a screen that fails to render leaves the rest of the window working.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { reloadInterface, saveScreenshot, SESSION_KEY, startVorn, waitFor } from "./harness.mjs";

const RECENT = "vorn_desktop_recent_v1";
const PREFS = "vorn_desktop_prefs_v1";

const run = (fields) => ({ id: "run-" + Math.random().toString(36).slice(2), tool: "merge-pdf", count: 1, at: Date.now() - 60_000,
  local: true, name: null, path: null, savedCount: 0, saved: false, ...fields });

// Each case: the stored texts to put under their keys, and the Recent rows Home then shows.
const CASES = [
  ["a time past the date range", { [RECENT]: [run({ at: 1e20 }), run({ tool: "split-pdf" })] }, 1],
  ["a time before the date range", { [RECENT]: [run({ at: -8.65e15 })] }, 0],
  ["times of the wrong type", { [RECENT]: [run({ at: "today" }), run({ at: null }), run({ at: Number.MAX_VALUE })] }, 0],
  ["runs without a tool or with an unknown one", { [RECENT]: [run({ tool: undefined }), run({ tool: 12 }), run({ tool: "gone-tool" })] }, 1],
  ["fields of the wrong type", { [RECENT]: [run({ name: { a: 1 }, savedCount: "x", count: "2", saved: "yes", id: 5 }), run({ id: 5 })] }, 2],
  ["a Recent value that is not a list", { [RECENT]: { length: 3 } }, 0],
  ["preferences of the wrong type", { [PREFS]: { saveFolder: 42, revealAfterSave: "yes", analytics: "maybe" } }, 0],
  ["an account record of the wrong type", { [SESSION_KEY]: { token: null, email: 7, deviceId: ["x"], me: [1], lastSyncAt: "now" } }, 0],
];

const homeRows = (d) => d.executeScript(`
  return document.querySelector(".home-drop") && [...document.querySelectorAll(".recent-row")].map((row) => row.textContent);`);

const BAD_WORDS = /undefined|NaN|Invalid Date|\[object/;

describe("stored values", () => {
  let vorn;

  before(async () => { vorn = await startVorn(); });
  after(async () => { await vorn?.quit(); });

  test("a Recent run whose time is past the date range: Home is drawn after a restart", async () => {
    await vorn.driver.executeScript(`localStorage.setItem(arguments[0], JSON.stringify(arguments[1]));
      localStorage.setItem(arguments[2], JSON.stringify({ analytics: "off" }));`, RECENT, [run({ at: 1e20 }), run({ tool: "split-pdf" })], PREFS);
    await vorn.quit();
    vorn = await startVorn({ profile: vorn.profile });
    const rows = await waitFor(() => homeRows(vorn.driver), "Home");
    await saveScreenshot(vorn.driver, "stored-values-restart");
    assert.equal(rows.length, 1);
    assert.match(rows[0], /Split PDF/);
    assert.doesNotMatch(rows[0], BAD_WORDS);
  });

  for (const [name, stored, rowCount] of CASES) {
    test(name, async () => {
      const d = vorn.driver;
      // The session record of the case, if any, keeps this run's token so the shell still shows.
      await reloadInterface(d, `
        const stored = arguments[0];
        for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, typeof value === "string" ? value : JSON.stringify(value));
        if (!(arguments[1] in stored)) localStorage.setItem(arguments[2], JSON.stringify({ analytics: "off" }));`, stored, PREFS, PREFS);
      const rows = await waitFor(() => homeRows(d), "Home");
      assert.equal(rows.length, rowCount, rows.join("\n"));
      for (const row of rows) assert.doesNotMatch(row, BAD_WORDS);
      assert.doesNotMatch(await d.executeScript(`return document.querySelector(".app-shell").textContent`), BAD_WORDS);
      // Settings draws too, and so do the sidebar's links.
      await d.executeScript(`location.hash = "#/settings"`);
      const settings = await waitFor(() => d.executeScript(`return document.querySelector(".settings-section") && document.querySelector("main").textContent`), "Settings");
      assert.doesNotMatch(settings, BAD_WORDS);
      await d.executeScript(`location.hash = "#/"; localStorage.removeItem(arguments[0])`, RECENT);
    });
  }
});
