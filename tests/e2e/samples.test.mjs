// "Try a sample file" in the real executable: the PDF tools get their sample PDFs, which pdf.js
// opens in the editors and the PDF worker merges; the written file passes qpdf; runs on samples
// alone are left out of Recent runs.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtemp, writeFile } from "node:fs/promises";
import { existsSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { By, saveScreenshot, startVorn, waitFor, waitForInterface } from "./harness.mjs";
import { makePdf } from "./pdf-fixtures.mjs";

describe("sample files", () => {
  let vorn;
  let d;
  let dir;
  let own;

  const text = (css) => d.executeScript(`return document.querySelector(arguments[0])?.textContent.trim() ?? null`, css);
  const state = () => d.executeScript(`return document.querySelector(".tool-widget")?.dataset.state ?? null`);
  const recentTools = () => d.executeScript(`return JSON.parse(localStorage.getItem("vorn_desktop_recent_v1") ?? "[]").map((r) => [r.tool, r.count])`);
  const openTool = async (slug) => {
    await d.executeScript(`window.__stale = true; location.hash = arguments[0]; location.reload();`, `#/pdf-tools/${slug}/`);
    await waitFor(() => d.executeScript(`return !window.__stale && document.readyState === "complete"`).catch(() => false), "the reload");
    await waitForInterface(d);
    await waitFor(async () => (await state()) === "idle", `${slug} idle`);
  };
  const trySample = async () => {
    const button = await d.findElement(By.xpath("//button[normalize-space()='Try a sample file']"));
    await button.click();
    await waitFor(async () => (await state()) === "ready", "the sample added");
  };
  const runAndSave = async (target) => {
    await writeFile(path.join(vorn.dialogs, "answers.json"), JSON.stringify([target]));
    await waitFor(() => d.executeScript(`const b = document.querySelector(".run-button"); return b && !b.disabled`), "an enabled run button");
    await d.findElement(By.css(".run-button")).click();
    await waitFor(async () => (await state()) === "done", "the results", 60000);
    await d.findElement(By.css(".results-actions .card-button")).click();
    await waitFor(() => existsSync(target), "the saved file", 20000);
  };

  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), "vorn-samples-"));
    own = path.join(dir, "own.pdf");
    await writeFile(own, await makePdf({ pages: 1, label: "Own" }));
    vorn = await startVorn();
    d = vorn.driver;
    await d.executeScript(`localStorage.setItem("vorn_desktop_prefs_v1", JSON.stringify({ analytics: "off" }))`);
  });
  after(async () => { await vorn?.quit(); });

  test("Merge PDF merges its two samples into a sound PDF and records no run", async () => {
    await openTool("merge-pdf");
    await saveScreenshot(d, "sample-offered");
    await trySample();
    const names = () => d.executeScript(`return [...document.querySelectorAll(".merge-name")].map((e) => e.textContent).join()`);
    await waitFor(async () => (await names()) === "vorn-sample-1.pdf,vorn-sample-2.pdf", "the two samples in order");
    // The editor reads each file with pdf.js.
    await waitFor(async () => (await text(".merge-editor .pdf-editor-count")) === "2 files · 4 pages in total", "the page counts");
    await saveScreenshot(d, "sample-merge-ready");

    const target = path.join(dir, "merged.pdf");
    await runAndSave(target);
    assert.match(execFileSync("qpdf", ["--check", target], { encoding: "utf8" }), /No syntax or stream encoding errors found/);
    assert.match(execFileSync("pdfinfo", [target], { encoding: "utf8" }), /Pages:\s+4\n/);
    const third = execFileSync("pdftotext", ["-f", "3", "-l", "3", target, "-"], { encoding: "utf8" });
    assert.match(third, /Vorn sample document, second file/);
    assert.match(third, /Page 1 of 2/);
    assert.deepEqual(await recentTools(), [], "a run on samples alone is not recorded");
  });

  test("a merge of the samples and one's own file is recorded with every file", async () => {
    await openTool("merge-pdf");
    await trySample();
    await d.findElement(By.css(".tool-widget input[type=file]")).sendKeys(own);
    await waitFor(async () => (await text(".merge-editor .pdf-editor-count")) === "3 files · 5 pages in total", "three files");
    await runAndSave(path.join(dir, "merged-with-own.pdf"));
    assert.deepEqual(await recentTools(), [["merge-pdf", 3]]);
  });

  test("Split PDF and Remove pages get the three-page sample", async () => {
    for (const [slug, css] of [["split-pdf", ".split-editor .pdf-editor-count"], ["remove-pdf-pages", ".pdf-editor-count"]]) {
      await openTool(slug);
      await trySample();
      assert.equal(await text(".file-row-name"), "vorn-sample.pdf");
      await waitFor(async () => /^3 pages/.test((await text(css)) ?? ""), `${slug}: 3 pages read`);
    }
    await saveScreenshot(d, "sample-remove-pages");
  });
});
