// One long unwrapped line of Base64 pasted with the keyboard into the Base64 tool's text box,
// as a user pastes `base64 -w0` output: the page stays responsive, 8 MB decodes and saves the
// very bytes it was made from, and 31 MB gets the over-30 MB sentence.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { mkdtemp, readFile, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { copyBase64, noise } from "./clipboard.mjs";
import { dropFilesOn, placeVornWindow } from "./file_drag.mjs";
import { dropTextOn } from "./text_drag.mjs";
import { By, Key, answerDialogs, clickByText, saveScreenshot, startVorn, waitFor, waitForInterface } from "./harness.mjs";

describe("a long Base64 line pasted into the text box", () => {
  let vorn;
  let d;
  let dir;
  let vornWindow;
  const state = () => d.executeScript(`return document.querySelector(".tool-widget")?.dataset.state ?? null`);

  const openTool = async () => {
    await d.executeScript(`window.__stale = true; location.hash = "#/utilities/base64-encoder-decoder/"; location.reload();`);
    await waitFor(() => d.executeScript(`return !window.__stale && document.readyState === "complete"`).catch(() => false), "the reload");
    await waitForInterface(d);
    await waitFor(async () => (await state()) === "idle", "the Base64 tool");
  };

  // The Base64 of `bytes` noise bytes (cut or padded to `chars` characters) on the clipboard,
  // then Ctrl+V into the box; resolves when the page draws again.
  const paste = async (bytes, chars) => {
    const copied = await copyBase64(d, bytes, chars);
    const area = await d.findElement(By.css(".text-entry textarea"));
    await area.click();
    const start = Date.now();
    await area.sendKeys(Key.chord(Key.CONTROL, "v"));
    await waitFor(() => d.executeScript(`return document.querySelector(".text-entry-note")?.textContent ?? null`), "the pasted text", 60000);
    await d.executeAsyncScript(`const done = arguments[arguments.length - 1]; requestAnimationFrame(() => setTimeout(done, 0));`);
    return { copied, ms: Date.now() - start };
  };

  const decode = async () => {
    await clickByText(d, ".segmented-option", "Decode");
    await d.findElement(By.css(".run-button")).click();
    return waitFor(async () => ["done", "error"].includes(await state()) && (await state()), "the run's end", 120000);
  };

  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), "vorn-base64-paste-"));
    vorn = await startVorn();
    d = vorn.driver;
    await d.manage().setTimeouts({ script: 120000 });
    await d.executeScript(`localStorage.setItem("vorn_desktop_prefs_v1", JSON.stringify({ analytics: "off" }))`);
  });
  after(async () => { await vorn?.quit(); });

  test("8 MB: the box shows its start, the page answers, and the decoded file is the source's bytes", async () => {
    await openTool();
    const bytes = 6 * 1048576;
    const { copied, ms } = await paste(bytes);
    assert.equal(copied, 8 * 1048576);
    const box = await d.executeScript(`const a = document.querySelector(".text-entry textarea");
      return { length: a.value.length, readOnly: a.readOnly, note: document.querySelector(".text-entry-note").textContent };`);
    assert.deepEqual(box, { length: 2001, readOnly: true,
      note: "Showing the first 2,000 of 8,388,608 characters. The run uses all of it. Clear text" });
    assert.ok(ms < 20000, `the paste took ${ms} ms`);
    await saveScreenshot(d, "base64-paste-8mb");

    assert.equal(await decode(), "done");
    const name = await d.executeScript(`return document.querySelector(".download-row-name")?.textContent.trim()`);
    assert.equal(name, "decoded.png");
    const target = path.join(dir, "pasted.png");
    await answerDialogs(vorn, [target]);
    await clickByText(d, ".results-actions button", "Download");
    await waitFor(() => existsSync(target), "the saved file", 60000);
    const saved = await readFile(target);
    assert.equal(saved.length, bytes);
    assert.ok(saved.equals(Buffer.from(noise(bytes))), "the saved bytes are the source's");
  });

  test("31 MB: the over-30 MB sentence within seconds; Clear text empties the box", async () => {
    await openTool();
    const chars = 31 * 1048576;
    const { copied, ms } = await paste(Math.ceil(chars / 4) * 3, chars);
    assert.equal(copied, chars);
    assert.ok(ms < 30000, `the paste took ${ms} ms`);
    const start = Date.now();
    assert.equal(await decode(), "error");
    assert.ok(Date.now() - start < 30000, `the run took ${Date.now() - start} ms`);
    assert.equal(await d.executeScript(`return document.querySelector(".error-message")?.textContent`),
      "This Base64 is over 30 MB of text, more than the web tool decodes at once. Try a shorter string.");
    await saveScreenshot(d, "base64-paste-31mb");

    await clickByText(d, ".error-panel button", "Try again");
    await waitFor(async () => (await state()) === "idle", "back to the text");
    await clickByText(d, ".text-entry-note button", "Clear text");
    await waitFor(() => d.executeScript(`const a = document.querySelector(".text-entry textarea");
      return a.value === "" && !a.readOnly && document.querySelector(".text-entry-note") === null`), "an empty box");
  });

  test("2 MB dragged in from another program: the page answers within seconds, as a paste does", async () => {
    await openTool();
    const bytes = 1572864;
    const text = Buffer.from(noise(bytes)).toString("base64");
    const file = path.join(dir, "dragged.txt");
    await writeFile(file, text);
    vornWindow ??= await placeVornWindow();
    const released = await dropTextOn(d, vornWindow, ".text-entry textarea", file);
    await waitFor(() => d.executeScript(`return document.querySelector(".text-entry-note")?.textContent ?? null`), "the dropped text", 120000);
    await d.executeAsyncScript(`const done = arguments[arguments.length - 1]; requestAnimationFrame(() => setTimeout(done, 0));`);
    const ms = Date.now() - released;
    console.log(`2 MB of Base64 dropped: the page answered ${ms} ms after the release`);
    assert.equal(await d.executeScript(`return document.querySelector(".text-entry-note").textContent`),
      "Showing the first 2,000 of 2,097,152 characters. The run uses all of it. Clear text");
    assert.ok(ms < 5000, `the drop took ${ms} ms`);
    await saveScreenshot(d, "base64-drop-2mb");

    assert.equal(await decode(), "done");
    const target = path.join(dir, "dropped.png");
    await answerDialogs(vorn, [target]);
    await clickByText(d, ".results-actions button", "Download");
    await waitFor(() => existsSync(target), "the saved file", 60000);
    assert.ok((await readFile(target)).equals(Buffer.from(noise(bytes))), "the saved bytes are the dragged text's");
  });

  test("a file dragged from a file manager onto the text box is taken as the drop zone takes it", async () => {
    const file = path.join(dir, "notes.txt");
    await writeFile(file, "abc");
    for (const withText of [false, true]) {
      await openTool();
      vornWindow ??= await placeVornWindow();
      await dropFilesOn(d, vornWindow, ".text-entry textarea", [file], { withText });
      await waitFor(async () => (await state()) === "ready", `the dropped file (a URI list${withText ? " with text" : ""})`, 20000);
      assert.deepEqual(await d.executeScript(`return [...document.querySelectorAll(".file-row-name")].map((e) => e.textContent)`),
                       ["notes.txt"]);
      await d.findElement(By.css(".run-button")).click();
      await waitFor(async () => ["done", "error"].includes(await state()), "the run's end", 60000);
      assert.equal(await state(), "done");
      assert.equal(await d.executeScript(`return document.querySelector(".download-row-name")?.textContent.trim()`), "notes-base64.txt");
    }
    await saveScreenshot(d, "base64-file-dropped-on-box");
  });
});
