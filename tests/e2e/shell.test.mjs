import assert from "node:assert/strict";
import { mkdtemp, writeFile } from "node:fs/promises";
import { after, before, describe, test } from "node:test";
import os from "node:os";
import path from "node:path";

import { By, Key, goTo, saveScreenshot, sleep, startVorn, waitFor, waitForInterface } from "./harness.mjs";

const screen = (d) => d.executeScript(`return document.querySelector(".app-shell")?.dataset.screen ?? null`);
const route = (d) => d.executeScript("return location.hash");

const go = goTo;

describe("the application shell", () => {
  let vorn;
  before(async () => { vorn = await startVorn(); });
  after(async () => { await vorn?.quit(); });

  test("Home with the sidebar: 34 tools under 5 categories, online tools marked", async () => {
    const d = vorn.driver;
    await waitFor(() => screen(d), "the shell");
    assert.equal(await screen(d), "home");
    const list = await d.executeScript(`
      return [...document.querySelectorAll(".tool-group")].map((g) => ({
        head: g.querySelector(".tool-group-head").textContent.trim(),
        tools: [...g.querySelectorAll(".tool-row[data-tool]")].map((r) => [r.dataset.tool, !!r.querySelector(".tool-row-online")]),
      }));`);
    assert.deepEqual(list.map((g) => g.head.toLowerCase()), ["smart scan", "conversion", "pdf tools", "image tools", "utilities"]);
    const tools = list.flatMap((g) => g.tools);
    assert.equal(tools.length, 34);
    assert.deepEqual(tools.filter(([, online]) => online).map(([slug]) => slug).sort(), [
      "doc-to-pdf", "document-viewer", "extract-text-ocr", "pdf-to-doc", "pdf-to-ppt", "pdf-to-txt-ocr",
      "pdf-to-xls", "ppt-to-pdf", "xls-to-pdf"]);
    assert.equal(tools[0][0], "extract-text-ocr");
    await saveScreenshot(d, "shell-home");
  });

  test("routes pick the screen; anything else is Home", async () => {
    const d = vorn.driver;
    const cases = [
      ["#/settings", "settings"], ["#/about", "about"], ["#/conversion/heic-to-jpg/", "tool"],
      ["#/whatever/heic-to-jpg", "tool"], ["#/settings/", "home"], ["#/conversion/nope/", "home"],
      ["#/a/b/c", "home"], ["#/", "home"], ["", "home"],
    ];
    for (const [hash, expected] of cases) {
      await go(d, hash);
      await waitFor(async () => (await screen(d)) === expected, `${hash} to show ${expected}`).catch(() => {});
      assert.equal(await screen(d), expected, hash);
    }
    await go(d, "#/pdf-tools/merge-pdf/");
    assert.equal(await d.executeScript(`return document.querySelector('.tool-row[aria-current="page"]')?.dataset.tool`), "merge-pdf");
    await saveScreenshot(d, "shell-tool-merge-pdf");
    await go(d, "#/");
  });

  test("search: Ctrl+K focuses, typing filters, Enter opens the first tool, Escape clears", async () => {
    const d = vorn.driver;
    const field = await d.findElement(By.css('input[aria-label="Search tools"]'));
    await d.actions().keyDown(Key.CONTROL).sendKeys("k").keyUp(Key.CONTROL).perform();
    assert.equal(await d.executeScript(`return document.activeElement?.getAttribute("aria-label")`), "Search tools");

    const listed = () => d.executeScript(`return [...document.querySelectorAll(".tool-row[data-tool]")].map((r) => r.dataset.tool)`);
    for (const [query, expected] of [
      ["heic jpg", ["heic-to-jpg"]],
      ["  TXT ", ["pdf-to-txt-ocr", "ascii-converter"]],
      ["smart", []],
    ]) {
      await field.clear();
      await field.sendKeys(query);
      const same = async () => JSON.stringify(await listed()) === JSON.stringify(expected);
      await waitFor(same, `the list for ${query}`).catch(() => {});
      assert.deepEqual(await listed(), expected, query);
    }
    assert.match(await d.findElement(By.css(".tool-list-empty")).getText(), /^No tool matches “smart”\.$/);

    await field.clear();
    await field.sendKeys("pdf", Key.ENTER);
    await waitFor(async () => (await route(d)) === "#/conversion/doc-to-pdf/", "DOC to PDF");
    assert.equal(await field.getAttribute("value"), "");

    await field.click();
    await field.sendKeys("merge", Key.ESCAPE);
    assert.equal(await field.getAttribute("value"), "");
    assert.notEqual(await d.executeScript(`return document.activeElement?.getAttribute("aria-label")`), "Search tools");
    await waitFor(async () => (await listed()).length === 34, "the whole list").catch(() => {});
    assert.equal((await listed()).length, 34);

    await field.click();
    await field.sendKeys(Key.ENTER);
    await waitFor(async () => (await route(d)) === "#/smart-scan/extract-text-ocr/", "Extract Text (OCR)");
  });

  test("Ctrl+O opens the file picker of the screen, from About through Home", async () => {
    const d = vorn.driver;
    const ctrlO = () => d.actions().keyDown(Key.CONTROL).sendKeys("o").keyUp(Key.CONTROL).perform();
    // Under automation WebKit answers file choosers itself, so the test counts the clicks that
    // would open them (and stops them there).
    await d.executeScript(`
      window.__pickerClicks = [];
      document.addEventListener("click", (e) => {
        if (e.target instanceof HTMLInputElement && e.target.type === "file") {
          window.__pickerClicks.push(e.target.dataset.testid ?? e.target.closest(".d-tool-card") ? "tool" : "other");
          e.preventDefault();
        }
      }, true);`);
    const pickers = async () => (await d.executeScript("return window.__pickerClicks.length"));

    await go(d, "#/");
    let before = await pickers();
    await ctrlO();
    await waitFor(async () => (await pickers()) === before + 1, "Home's picker");

    await go(d, "#/about");
    before = await pickers();
    await ctrlO();
    await waitFor(async () => (await route(d)) === "#/" || (await route(d)) === "", "Home");
    await waitFor(async () => (await pickers()) === before + 1, "Home's picker after About");

    await go(d, "#/conversion/heic-to-jpg/");
    before = await pickers();
    await ctrlO();
    await waitFor(async () => (await pickers()) === before + 1, "the tool's picker");
    assert.equal(await screen(d), "tool");

    before = await pickers();
    await d.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys("o").keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
    await sleep(300);
    assert.equal(await pickers(), before);
  });
});

describe("stores on local storage", () => {
  test("preferences survive a restart; unreadable values fall back to defaults", async () => {
    let vorn = await startVorn();
    const d = vorn.driver;
    try {
      await waitFor(() => screen(d), "the shell");
      await go(d, "#/settings");
      const toggle = await d.findElement(By.css('[role="switch"][aria-label*="Show saved files"]'));
      assert.equal(await toggle.getAttribute("aria-checked"), "false");
      await toggle.click();
      await waitFor(async () => (await toggle.getAttribute("aria-checked")) === "true", "the switch");
      const stored = JSON.parse(await d.executeScript(`return localStorage.getItem("vorn_desktop_prefs_v1")`));
      assert.equal(stored.revealAfterSave, true);
    } finally {
      await vorn.quit();
    }

    vorn = await startVorn({ profile: vorn.profile });
    try {
      const d2 = vorn.driver;
      await waitFor(() => screen(d2), "the shell");
      await go(d2, "#/settings");
      const toggle = await d2.findElement(By.css('[role="switch"][aria-label*="Show saved files"]'));
      assert.equal(await toggle.getAttribute("aria-checked"), "true");

      await d2.executeScript(`
        localStorage.setItem("vorn_desktop_prefs_v1", "{not json");
        localStorage.setItem("vorn_desktop_recent_v1", "[1, 2");`);
      await d2.navigate().refresh();
      await waitForInterface(d2);
      await waitFor(() => screen(d2), "the shell after unreadable stores");
      await go(d2, "#/settings");
      const again = await d2.findElement(By.css('[role="switch"][aria-label*="Show saved files"]'));
      assert.equal(await again.getAttribute("aria-checked"), "false");
    } finally {
      await vorn.quit();
    }
  });
});

describe("the interface face", () => {
  // The machine's own font configuration, with one face put first for system-ui: DejaVu Sans,
  // which is installed, or a face that is not.
  async function fontConfig(face) {
    const dir = await mkdtemp(path.join(os.tmpdir(), "vorn-fonts-"));
    const file = path.join(dir, "fonts.conf");
    await writeFile(file, `<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <match target="pattern">
    <test name="family"><string>system-ui</string></test>
    <edit name="family" mode="prepend" binding="strong"><string>${face}</string></edit>
  </match>
</fontconfig>
`);
    return file;
  }

  test("the desktop's face where it is installed, sans-serif from the first style where it is not; its files served by the host", async () => {
    const cases = [
      ["DejaVu Sans", false, '"Vorn Interface", system-ui, sans-serif'],
      ["Vorn Absent Face", true, '"Vorn Interface", sans-serif'],
    ];
    for (const [face, marked, stack] of cases) {
      const vorn = await startVorn({ env: { FONTCONFIG_FILE: await fontConfig(face) } });
      try {
        const d = vorn.driver;
        await waitFor(() => screen(d), "the shell");
        const seen = await d.executeScript(`return [document.documentElement.classList.contains("no-system-face"),
          getComputedStyle(document.querySelector(".tool-row[data-tool]")).fontFamily]`);
        assert.deepEqual(seen, [marked, stack], face);
        // Both stacks draw with DejaVu Sans here: its book and bold files are loaded by the first
        // view, the others only once something draws with them; an index past the list is refused.
        const served = await d.executeAsyncScript(`const done = arguments[arguments.length - 1];
          document.fonts.ready.then(async () => {
            const faces = [...document.fonts].filter((f) => f.family.replace(/"/g, "") === "Vorn Interface");
            const first = await fetch("/system-face/0").then((r) => r.arrayBuffer()).then((b) => b.byteLength);
            const past = await fetch("/system-face/" + faces.length).then(() => "served", () => "refused");
            done({ loaded: faces.filter((f) => f.status === "loaded").map((f) => f.weight + " " + f.style).sort(),
              count: faces.length, first, past });
          });`);
        assert.deepEqual(served.loaded, ["400 normal", "700 normal"], face);
        assert.ok(served.count >= 2 && served.first > 100_000, JSON.stringify(served));
        assert.equal(served.past, "refused");
      } finally {
        await vorn.quit();
      }
    }
  });
});
