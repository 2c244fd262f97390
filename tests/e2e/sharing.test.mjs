// The share panel under a tool's results in the real executable: each share target and profile
// is handed to the system's opener (recorded by the test build's scripted opener) with its
// address and texts, and Copy link puts the tool's link on the system clipboard.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { By, Key, saveScreenshot, sleep, startVorn, waitFor } from "./harness.mjs";
import { WEB_ORIGIN } from "./services.mjs";

const TOOL_PATH = "/utilities/base64-encoder-decoder/";
const TOOL_NAME = "Base64 Encoder/Decoder";
const link = (source) =>
  `${WEB_ORIGIN}${TOOL_PATH}?utm_source=${source}&utm_medium=share&utm_campaign=done_panel`;
const e = encodeURIComponent;
const SENTENCE = `I used ${TOOL_NAME} on Vorn. It's free to try:`;

describe("sharing a tool from its results", () => {
  let vorn;
  let d;
  const opened = async () =>
    (await readFile(path.join(vorn.dialogs, "requests.jsonl"), "utf8").catch(() => ""))
      .split("\n").filter(Boolean).map((l) => JSON.parse(l)).filter((r) => r.kind === "open").map((r) => r.url);
  const state = () => d.executeScript(`return document.querySelector(".tool-widget")?.dataset.state ?? null`);
  const personClick = async (element) => {
    await d.executeScript(`arguments[0].scrollIntoView({ block: "nearest" })`, element);
    await d.actions().move({ origin: element }).click().perform();
  };

  before(async () => {
    vorn = await startVorn();
    d = vorn.driver;
    await d.executeScript(`localStorage.setItem("vorn_desktop_prefs_v1", JSON.stringify({ analytics: "off" }))`);
    await d.executeScript(`location.hash = arguments[0]`, `#${TOOL_PATH}`);
    await waitFor(async () => (await state()) === "idle", "the tool page");
    await d.findElement(By.css(".text-entry textarea")).sendKeys("abc");
    await d.findElement(By.css(".run-button")).click();
    await waitFor(async () => (await state()) === "done", "the results");
    await waitFor(() => d.executeScript(`return !!document.querySelector("[data-share-vorn]")`), "the share panel");
  });
  after(async () => { await vorn?.quit(); });

  test("without a system share sheet there is no Share link or Share file button", async () => {
    assert.equal(await d.executeScript(`return typeof navigator.share`), "undefined");
    const buttons = await d.executeScript(`return [...document.querySelectorAll(".results-actions button, [data-share-vorn] button")].map((b) => b.textContent.trim())`);
    assert.deepEqual(buttons, ["Download", "Start over", "Copy link"]);
    assert.equal(await d.executeScript(`return document.querySelector("[data-share-vorn] h3").textContent`), "Found this useful? Share Vorn");
    await saveScreenshot(d, "share-panel");
  });

  test("the five targets and the three profiles open through the host's opener", async () => {
    const before = (await opened()).length;
    for (const label of ["WhatsApp", "X", "Facebook", "LinkedIn", "Email"]) {
      await personClick(await d.findElement(By.css(`[data-share-vorn] a[aria-label="Share on ${label}"]`)));
    }
    const social = await d.executeScript(`return window.__VORN_SERVICES__.socialLinks`);
    for (const network of ["Instagram", "Facebook", "LinkedIn"]) {
      await personClick(await d.findElement(By.css(`[data-share-vorn] a[aria-label="Vorn on ${network}"]`)));
    }
    await waitFor(async () => (await opened()).length === before + 8, "eight addresses opened");
    assert.deepEqual((await opened()).slice(before), [
      `https://wa.me/?text=${e(`${SENTENCE} ${link("whatsapp")}`)}`,
      `https://x.com/intent/post?text=${e(SENTENCE)}&url=${e(link("x"))}`,
      `https://www.facebook.com/sharer/sharer.php?u=${e(link("facebook"))}`,
      `https://www.linkedin.com/sharing/share-offsite/?url=${e(link("linkedin"))}`,
      `mailto:?subject=${e(`Free ${TOOL_NAME} tool`)}&body=${e(`${SENTENCE}\n${link("email")}`)}`,
      social.instagram,
      social.facebook,
      social.linkedin,
    ]);
    for (const url of [social.instagram, social.facebook, social.linkedin]) assert.match(url, /^https:\/\/\S+$/);
    assert.equal(await d.executeScript(`return location.protocol`), "vorn:", "the interface stays where it was");
  });

  test("Copy link puts the tool's link on the clipboard and says so", async () => {
    const button = await d.findElement(By.xpath(`//*[@data-share-vorn]//button[normalize-space()='Copy link']`));
    await personClick(button);
    await waitFor(async () => (await button.getText()).trim() === "Copied", "the Copied state");
    await waitFor(() => d.executeScript(`return document.querySelector("[data-live-region]")?.textContent === "Link copied."`), "the announcement");
    await saveScreenshot(d, "share-copied");
    await waitFor(async () => (await button.getText()).trim() === "Copy link", "the button back after 2.5 s", 6000);

    // Pasted with the keyboard into the tool's own text box: what the system clipboard holds.
    await personClick(await d.findElement(By.xpath(`//button[normalize-space()='Start over']`)));
    await waitFor(async () => (await state()) === "idle", "idle");
    const area = await d.findElement(By.css(".text-entry textarea"));
    await area.click();
    await area.sendKeys(Key.chord(Key.CONTROL, "v"));
    await waitFor(async () => (await area.getAttribute("value")) !== "", "the pasted text");
    await sleep(100);
    assert.equal(await area.getAttribute("value"), link("copy"));
  });
});
