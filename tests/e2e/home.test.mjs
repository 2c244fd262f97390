// Home in the real executable: files dropped from another program through the host's drop path
// get suggestions; choosing one hands the files over and opens the tool; Recent runs reveal
// their file; the question on usage statistics goes once answered.
import assert from "node:assert/strict";
import { mkdtemp, readFile, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { By, reloadInterface, saveScreenshot, startVorn, waitFor } from "./harness.mjs";
import { DRAG_SOURCE, dropFilesOn, placeVornWindow } from "./file_drag.mjs";

const requestsOf = async (dir) => (await readFile(path.join(dir, "requests.jsonl"), "utf8").catch(() => ""))
  .trim().split("\n").filter(Boolean).map((l) => JSON.parse(l));

const suggestions = (d) => d.executeScript(`
  const card = document.querySelector(".home-suggest");
  return card && {
    head: card.querySelector(".home-picked-name").textContent,
    lead: card.querySelector(".home-suggest-lead").textContent,
    tools: [...card.querySelectorAll(".home-suggestion")].map((b) =>
      [b.querySelector(".home-tool-name").textContent, b.querySelector(".home-tool-meta").textContent]),
  };`);

describe("Home", () => {
  let vorn;
  let dir;
  let vornWindow;

  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), "vorn-home-"));
    await writeFile(path.join(dir, "Scan 2.PDF"), "%PDF-1.4\n%%EOF\n");
    await writeFile(path.join(dir, "b.jpg"), Buffer.from([0xff, 0xd8, 0xff, 0xd9]));
    await writeFile(path.join(dir, "c.docx"), "PK");
    await writeFile(path.join(dir, "unknown.xyz"), "?");
    vorn = await startVorn();
    vornWindow = await placeVornWindow();
  });
  after(async () => { await vorn?.quit(); });

  test("asks about usage statistics until answered, and not again after a restart", async () => {
    const d = vorn.driver;
    await waitFor(() => d.executeScript(`return !!document.querySelector(".consent-card")`), "the consent card");
    await saveScreenshot(d, "home-consent");
    await d.findElement(By.xpath("//button[normalize-space()='No thanks']")).click();
    await waitFor(() => d.executeScript(`return !document.querySelector(".consent-card")`), "the card to go");
    assert.equal(await d.executeScript(`return JSON.parse(localStorage.getItem("vorn_desktop_prefs_v1")).analytics`), "off");
    await reloadInterface(d);
    await waitFor(() => d.executeScript(`return !!document.querySelector(".home-drop")`), "Home");
    assert.equal(await d.executeScript(`return !!document.querySelector(".consent-card")`), false);
  });

  test("a dropped PDF gets its tools, best match first", { skip: !DRAG_SOURCE && "VORN_DRAG_SOURCE not set" }, async () => {
    const d = vorn.driver;
    await dropFilesOn(d, vornWindow, ".home-drop", [path.join(dir, "Scan 2.PDF"), path.join(dir, "b.jpg"), path.join(dir, "c.docx")]);
    const card = await waitFor(() => suggestions(d), "the suggestions");
    assert.deepEqual(card, {
      head: "Scan 2.PDF + 2 more",
      lead: "Open with",
      tools: [["Merge PDF", "Best match"], ["Sign PDF", "PDF Tools"], ["PDF to DOC", "Conversion · needs the internet"],
        ["Split PDF", "PDF Tools"]],
    });
    await saveScreenshot(d, "home-suggestions");
  });

  test("choosing a suggestion hands the files over and opens the tool", { skip: !DRAG_SOURCE && "VORN_DRAG_SOURCE not set" }, async () => {
    const d = vorn.driver;
    await d.executeScript(`
      window.__handoffs = [];
      window.addEventListener("vorn:handoff", (e) => window.__handoffs.push([e.detail, location.hash]));`);
    await d.findElement(By.css(".home-suggestion[data-tool='merge-pdf']")).click();
    await waitFor(async () => (await d.executeScript("return location.hash")) === "#/pdf-tools/merge-pdf/", "Merge PDF");
    // The hand-off was announced for the tool before the page went there.
    assert.deepEqual(await d.executeScript("return window.__handoffs"), [["merge-pdf", ""]]);
    assert.equal(await d.executeScript(`return document.querySelector(".app-shell").dataset.screen`), "tool");
    assert.equal(await d.executeScript(`return document.querySelector(".tool-page[data-tool]")?.dataset.tool`), "merge-pdf");
    // All three dropped files reach the page: Merge lists the PDF and names the two it does not take.
    const arrived = await waitFor(() => d.executeScript(`
      const names = [...document.querySelectorAll(".merge-editor .merge-name")].map((e) => e.textContent);
      const warning = document.querySelector(".tool-widget .card-warning")?.textContent;
      return names.length > 0 && warning && { names, warning };`), "the handed files");
    assert.deepEqual(arrived, { names: ["Scan 2.PDF"], warning: "Skipped 2 files that aren't PDF." });

    // Back on Home the drop zone is back.
    await d.executeScript(`location.hash = "#/"`);
    await waitFor(() => d.executeScript(`return !!document.querySelector(".home-drop") && !document.querySelector(".home-suggest")`),
      "the drop zone");
  });

  test("a file no tool opens says so; clearing brings the drop zone back", { skip: !DRAG_SOURCE && "VORN_DRAG_SOURCE not set" }, async () => {
    const d = vorn.driver;
    await dropFilesOn(d, vornWindow, ".home-drop", [path.join(dir, "unknown.xyz")]);
    const card = await waitFor(() => suggestions(d), "the card");
    assert.deepEqual(card, { head: "unknown.xyz", lead: "No tool opens this kind of file. Pick a tool from the sidebar.", tools: [] });
    await d.findElement(By.css("button[aria-label='Clear the picked files']")).click();
    await waitFor(() => d.executeScript(`return !!document.querySelector(".home-drop")`), "the drop zone");
  });

  test("a drop with a file that cannot be read still suggests tools for the rest, and names that file",
    { skip: !DRAG_SOURCE && "VORN_DRAG_SOURCE not set" }, async () => {
      const d = vorn.driver;
      // A kernel file claims 4096 bytes and reads a few.
      await dropFilesOn(d, vornWindow, ".home-drop", [path.join(dir, "Scan 2.PDF"), "/sys/kernel/uevent_seqnum"]);
      const card = await waitFor(() => suggestions(d), "the suggestions");
      assert.equal(card.head, "Scan 2.PDF");
      assert.equal(await waitFor(() => d.executeScript(`return document.querySelector(".drop-refused-text")?.textContent`),
        "the notice"), "uevent_seqnum could not be read, so it was left out.");
      await saveScreenshot(d, "home-drop-left-out");
      await d.findElement(By.css(".drop-refused button[aria-label='Dismiss']")).click();
      await d.findElement(By.css("button[aria-label='Clear the picked files']")).click();
      await waitFor(() => d.executeScript(`return !!document.querySelector(".home-drop")`), "the drop zone");
    });

  test("Recent runs: saved runs reveal their file, others offer to run again", async () => {
    const d = vorn.driver;
    const saved = path.join(dir, "merged.pdf");
    await reloadInterface(d, `
      const now = Date.now();
      localStorage.setItem("vorn_desktop_recent_v1", JSON.stringify([
        { id: "run-1", tool: "doc-to-pdf", count: 3, at: now - 60000, local: false, name: "report.pdf",
          path: arguments[0], savedCount: 3, saved: true },
        { id: "run-2", tool: "compress-image", count: 1, at: now - 26 * 3600000, local: true, name: null, path: null,
          savedCount: 0, saved: false },
        null,
        { id: "run-3", tool: "gone-tool", count: 1, at: now - 3 * 86400000, local: true, name: null, path: null,
          savedCount: 0, saved: false }]));
      location.hash = "#/";`, saved);
    const rows = await waitFor(() => d.executeScript(`
      const rows = [...document.querySelectorAll(".recent-row")];
      return rows.length > 0 && rows.map((r) => [r.querySelector(".recent-row-title").textContent,
        r.querySelector(".recent-row-tool").textContent, r.querySelector(".recent-row-status").textContent,
        r.querySelector(".recent-row-action").textContent]);`), "the Recent rows");
    assert.deepEqual(rows, [
      ["report.pdf + 2 more", "DOC to PDF", "Saved", "Reveal"],
      ["Not saved from Vorn", "Image Compress", "Done", "Run again"],
      ["Not saved from Vorn", "gone-tool", "Done", ""],
    ]);
    const times = await d.executeScript(`return [...document.querySelectorAll(".recent-row-time")].map((e) => e.textContent)`);
    assert.match(times[0], /^Today, /);
    assert.match(times[2], /^[A-Z][a-z]{2} \d{1,2}, /);
    await d.executeScript("document.querySelector('.main-scroll').scrollTo(0, 10000)");
    await saveScreenshot(d, "home-recent");

    const reveal = await d.findElement(By.css(".recent-reveal"));
    assert.equal(await reveal.getAttribute("title"), "Show in Files");
    await reveal.click();
    await waitFor(async () => (await requestsOf(vorn.dialogs)).some((r) => r.kind === "reveal"), "the reveal");
    assert.deepEqual((await requestsOf(vorn.dialogs)).filter((r) => r.kind === "reveal"), [{ kind: "reveal", path: saved }]);

    await d.findElement(By.xpath("//button[normalize-space()='Clear']")).click();
    await waitFor(() => d.executeScript(`return document.querySelectorAll(".recent-row").length === 0`), "an empty list");
    assert.equal(await d.executeScript(`return localStorage.getItem("vorn_desktop_recent_v1")`), "[]");
  });
});
