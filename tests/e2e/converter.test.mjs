// The six Office and PDF conversions and the document viewer end to end: the real executable, the account and
// conversion stand-ins, the save flow through the host's scripted dialogs.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdir, mkdtemp, readFile, readdir, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { dropFilesOn, placeVornWindow } from "./file_drag.mjs";
import { By, growthMiB, hostPid, saveScreenshot, sleep, startVorn, waitFor, webKitPids } from "./harness.mjs";
import { signInThroughScreens, startServices } from "./services.mjs";

// Every working frame the page draws: percent and whether the bar is indeterminate.
const WATCH_PROGRESS = `
  window.__frames = [];
  new MutationObserver(() => {
    const bar = document.querySelector(".progress-bar");
    if (!bar) return;
    const frame = [Number(bar.getAttribute("aria-valuenow")), !!bar.querySelector(".vorn-indeterminate")];
    const last = window.__frames.at(-1);
    if (!last || last[0] !== frame[0] || last[1] !== frame[1]) window.__frames.push(frame);
  }).observe(document.body, { subtree: true, childList: true, attributes: true });
`;

describe("online conversions", () => {
  let services, vorn, d, dir;
  const files = {};
  const state = () => d.executeScript(`return document.querySelector(".tool-widget")?.dataset.state ?? null`);
  const waitState = (s, ms) => waitFor(async () => (await state()) === s, `state ${s}`, ms);
  const text = (css) => d.executeScript(`return document.querySelector(arguments[0])?.textContent.trim() ?? null`, css);
  const click = async (css, label) => {
    for (const e of await d.findElements(By.css(css))) {
      if (label === undefined || (await e.getText()).trim() === label) return e.click();
    }
    throw new Error(`nothing matches ${css} ${label ?? ""}`);
  };
  const answerDialogs = (list) => writeFile(path.join(vorn.dialogs, "answers.json"), JSON.stringify(list));
  const dialogRequests = async () => (await readFile(path.join(vorn.dialogs, "requests.jsonl"), "utf8").catch(() => ""))
    .trim().split("\n").filter(Boolean).map((l) => JSON.parse(l));
  const uploads = async () => (await services.converter.log()).filter((r) => r.path.startsWith("/convert"));
  const tokenRequests = async () => (await services.account.log()).filter((r) => r.path === "/billing/desktop/tokens");

  const openTool = async (slug, category = "conversion") => {
    await d.executeScript(`location.hash = "#/" + arguments[1] + "/" + arguments[0] + "/"`, slug, category);
    await waitFor(async () => (await state()) !== null && (await d.executeScript(`return location.hash`)).includes(slug), `the ${slug} page`);
    if ((await state()) !== "idle") {
      await click(".tool-widget button", "Start over");
      await waitState("idle");
    }
  };
  const choose = async (...names) => {
    await d.findElement(By.css(".tool-drop input[type=file]")).sendKeys(names.map((n) => files[n]).join("\n"));
    await waitState("ready");
  };
  // As a user brings them: dragged from the file manager onto the drop zone.
  let vornWindow;
  const drop = async (...names) => {
    vornWindow ??= await placeVornWindow();
    await dropFilesOn(d, vornWindow, ".tool-drop", names.map((n) => files[n]));
    await waitState("ready");
  };
  const run = async () => {
    await d.executeScript(WATCH_PROGRESS);
    await click(".run-button");
  };
  const failure = async () => {
    await waitState("error");
    return [await text(".error-title"), await text(".error-message")];
  };

  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), "vorn-convert-"));
    const put = async (name, bytes) => {
      files[name] = path.join(dir, name);
      await writeFile(files[name], bytes);
    };
    await put("Letter.docx", Buffer.from("PK letter body"));
    await put("Memo.odt", Buffer.from("PK memo"));
    await put("empty.docx", Buffer.alloc(0));
    await put("big.docx", Buffer.alloc(31457281, 1));
    await put("deck.pptx", Buffer.from("PK slides"));
    await put("sheet.xlsx", Buffer.from("PK sheet"));
    await put("report.pdf", Buffer.from("%PDF-1.4 report"));
    await put("notes.pptx", Buffer.from("PK not a word file"));
    await mkdir(path.join(dir, "out"));
    services = await startServices();
    vorn = await startVorn({ args: services.args, signedIn: false });
    d = vorn.driver;
    await signInThroughScreens(d, By);
  });
  after(async () => {
    await vorn?.quit();
    services?.stop();
  });

  test("DOC to PDF with PDF/A: one token and one upload per file, progress by stage, saved under the service's names", async () => {
    await openTool("doc-to-pdf");
    await drop("Letter.docx", "Memo.odt");
    await waitFor(() => d.executeScript(`return !!document.querySelector(".utilities-checkbox input")`), "the PDF settings");
    await click(".utilities-checkbox input");
    assert.equal(await d.executeScript(`return document.querySelector(".utilities-checkbox input").checked`), true);
    assert.equal(await text(".utilities-fieldset legend"), "PDF settings");
    await services.account.script({ "/desktop/tokens": [{ delay: 400 }] });
    await services.converter.script({ "/convert/ppt-to-pdf": [{ delay: 400 }] });
    await run();
    await waitState("done");
    await saveScreenshot(d, "converter-done");

    const frames = await d.executeScript("return window.__frames");
    assert.ok(frames.some(([, busy]) => busy), `a process stage shows as indeterminate: ${JSON.stringify(frames)}`);
    assert.ok(frames.some(([percent, busy]) => percent === 0 && !busy), `the upload stage shows: ${JSON.stringify(frames)}`);
    assert.ok(frames.some(([percent]) => percent === 50), `the first file's share: ${JSON.stringify(frames)}`);

    const tokens = await tokenRequests();
    assert.deepEqual(tokens.map((r) => r.json), [{ count: 1, tool: "doc-to-pdf" }, { count: 1, tool: "doc-to-pdf" }]);
    const sent = await uploads();
    assert.deepEqual(sent.map((r) => [r.path, r.form]), [
      ["/convert/ppt-to-pdf", { files: [["file", "Letter.docx", 14]], fields: { pdfa: "1" } }],
      ["/convert/ppt-to-pdf", { files: [["file", "Memo.odt", 7]], fields: { pdfa: "1" } }],
    ]);
    assert.notEqual(sent[0].headers["x-vorn-token"], sent[1].headers["x-vorn-token"]);
    for (const r of sent) {
      assert.equal(r.headers.origin, services.webOrigin);
      assert.equal(r.headers.authorization, undefined);
      assert.equal(r.headers["x-vorn-app-key"], undefined);
    }

    const folder = path.join(dir, "out");
    await answerDialogs([folder]);
    await click(".results-actions button", "Download all");
    const names = ["Letter (converted).pdf", "Memo (converted).pdf"];
    await waitFor(async () => JSON.stringify((await readdir(folder)).sort()) === JSON.stringify(names), "the two saved files", 20000);
    assert.equal(await readFile(path.join(folder, "Letter (converted).pdf"), "utf8"), "converted /convert/ppt-to-pdf Letter.docx 14 pdfa=1");
  });

  const single = [
    ["ppt-to-pdf", "deck.pptx", "/convert/ppt-to-pdf", "deck (converted).pdf", ""],
    ["xls-to-pdf", "sheet.xlsx", "/convert/xls-to-pdf", "sheet (converted).pdf", ""],
    ["pdf-to-doc", "report.pdf", "/convert", "report (converted).docx", "mode=editable"],
    ["pdf-to-ppt", "report.pdf", "/convert/pdf-to-ppt", "report (converted).pptx", ""],
    ["pdf-to-xls", "report.pdf", "/convert/pdf-to-xls", "report (converted).xlsx", ""],
  ];
  for (const [slug, input, route, output, fields] of single) {
    test(`${slug}: ${input} becomes ${output} through the save dialog`, async () => {
      await services.converter.reset();
      await services.account.reset();
      await openTool(slug);
      // PDF to DOC takes its file from a drop, the others from the file picker.
      await (slug === "pdf-to-doc" ? drop : choose)(input);
      await run();
      await waitState("done");
      const [upload] = await uploads();
      assert.equal(upload.path, route);
      assert.deepEqual(Object.entries(upload.form.fields).map(([k, v]) => `${k}=${v}`).join(" "), fields);
      assert.equal((await tokenRequests()).length, 1);
      const target = path.join(dir, `saved-${slug}-${output}`);
      await answerDialogs([target]);
      await click(".results-actions button", "Download");
      await waitFor(async () => (await readFile(target).catch(() => null)) !== null, "the saved file");
      assert.match(await readFile(target, "utf8"), new RegExp(`^converted ${route} ${input.replace(".", "\\.")} \\d+`));
      assert.deepEqual((await dialogRequests()).filter((r) => r.kind === "save").at(-1), { kind: "save", defaultPath: output });
    });
  }

  test("Document Viewer: a dropped Word file is rendered, shown in the viewer and saved as the PDF", async () => {
    const pageDrawn = (n) => d.executeScript(
      `return !!document.querySelector('.vorn-pdf-page[data-page="' + arguments[0] + '"] canvas.vorn-pdf-canvas')`, n);
    for (const [input, route] of [["Letter.docx", "/convert/ppt-to-pdf"], ["sheet.xlsx", "/convert/xls-to-pdf"]]) {
      await services.converter.reset();
      await services.account.reset();
      await openTool("document-viewer", "utilities");
      await drop(input);
      await run();
      await waitState("done");
      const sent = await uploads();
      assert.deepEqual(sent.map((r) => [r.path, r.form.fields]), [[route, {}]], input);
      assert.deepEqual((await tokenRequests()).map((r) => r.json), [{ count: 1, tool: "document-viewer" }]);
      assert.equal(await text(".results-note"), "Rendered for viewing. Your file was deleted from our server when rendering finished.");
      const stem = input.replace(/\.[^.]+$/, "");
      await waitFor(async () => (await pageDrawn(1)) && (await pageDrawn(2)), `${input}: both pages drawn`, 30000);
      assert.equal(await d.executeScript(`return document.querySelector(".vorn-pdf-scroll").getAttribute("aria-label")`),
        `${stem} (converted).pdf, 2 pages`);
    }
    await saveScreenshot(d, "document-viewer-done");

    const target = path.join(dir, "viewed.pdf");
    await answerDialogs([target]);
    await click(".results-actions button", "Download");
    await waitFor(async () => (await readFile(target).catch(() => null)) !== null, "the saved PDF");
    assert.deepEqual((await dialogRequests()).filter((r) => r.kind === "save").at(-1), { kind: "save", defaultPath: "sheet (converted).pdf" });
    execFileSync("qpdf", ["--check", target]);
    assert.match(execFileSync("pdftotext", [target, "-"]).toString(), /^Rendered sheet\.xlsx 8\s+Page 2/);
  });

  test("empty, over-size and wrong-type files are refused before any request", async () => {
    await services.converter.reset();
    await services.account.reset();
    for (const [name, message] of [
      ["empty.docx", '"empty.docx" is empty.'],
      ["big.docx", '"big.docx" is over 30 MB, the limit for the web version. The Vorn app handles bigger files.'],
    ]) {
      await openTool("doc-to-pdf");
      await choose("Letter.docx", name);
      await run();
      assert.equal((await failure())[1], message);
    }
    await openTool("doc-to-pdf");
    await d.findElement(By.css(".tool-drop input[type=file]")).sendKeys(files["notes.pptx"]);
    await sleep(500);
    assert.equal(await state(), "idle", "a PowerPoint file is not taken for DOC to PDF");
    assert.deepEqual(await uploads(), []);
    assert.deepEqual(await tokenRequests(), []);
  });

  test("a 502 is retried once with the same token", async () => {
    await services.converter.reset();
    await services.account.reset();
    await services.converter.script({ "/convert/xls-to-pdf": [502] });
    await openTool("xls-to-pdf");
    await choose("sheet.xlsx");
    await run();
    await waitState("done", 15000);
    const sent = await uploads();
    assert.equal(sent.length, 2);
    assert.equal(sent[0].headers["x-vorn-token"], sent[1].headers["x-vorn-token"]);
    assert.equal((await tokenRequests()).length, 1);
  });

  test("failed answers give sentences naming the file", async () => {
    const cases = [
      [413, "File too large", '"Letter.docx" is over 30 MB, the limit for the web version. The Vorn app handles bigger files.'],
      [415, "We couldn't use this file", `We couldn't convert "Letter.docx". It may be damaged, password protected, or over 50 pages.`],
      [422, "We couldn't use this file", `We couldn't convert "Letter.docx". It may be damaged, password protected, or over 50 pages.`],
      [429, "Too many conversions", "That's a lot of conversions in a short time. Please wait a minute, then try again."],
      [{ status: 524, body: { error: "A timeout occurred" } }, "The converter is busy",
        `"Letter.docx" took too long to convert on the web. Very long or complex files, or files that are damaged or not really DOCX files, are the usual cause.`],
      ["drop", "Connection problem", "You're offline, or the connection dropped. Online tools need the internet."],
    ];
    for (const [entry, title, message] of cases) {
      await services.converter.reset();
      // A dropped upload is sent again only by the client's own retry, never by the host.
      await services.converter.script({ "/convert/ppt-to-pdf": entry === "drop" ? ["drop", "drop", "drop", "drop"] : [entry] });
      await openTool("doc-to-pdf");
      await choose("Letter.docx");
      await run();
      await waitState("error").catch(async (e) => {
        throw new Error(`${JSON.stringify(entry)}: ${e.message}, state ${await state()}, ${await text(".tool-widget")}`);
      });
      assert.deepEqual(await failure(), [title, message], JSON.stringify(entry));
      assert.equal((await uploads()).length, entry === "drop" ? 2 : 1, JSON.stringify(entry));
    }
  });

  test("an answer compressed without being asked is refused, never saved as it came", async () => {
    // Content-Encoding lines as the answer sends them: one, or the coding on a later line.
    for (const encoding of ["gzip", ["identity", "gzip"], ["", "gzip"]]) {
      await services.converter.reset();
      await services.converter.script({ "/convert/ppt-to-pdf": [{ encoding }] });
      await openTool("doc-to-pdf");
      await choose("Letter.docx");
      await run();
      await waitFor(async () => ["done", "error"].includes(await state()), "the run's end", 30000);
      const what = JSON.stringify(encoding);
      assert.equal(await state(), "error", `${what}: the run ended ${await state()}: ${await text(".tool-widget")}`);
      assert.deepEqual(await failure(), ["Something went wrong", "Something went wrong on our side. Please try again."], what);
      const [upload] = await uploads();
      assert.equal(upload.headers["accept-encoding"], undefined, "no encoding was asked for");
    }
  });

  test("a 100 MB answer is taken whole while the host holds little of it", async () => {
    await services.converter.reset();
    await services.converter.script({ "/convert/ppt-to-pdf": [{ status: 200, zeros: 100_000_000 }] });
    await openTool("doc-to-pdf");
    await choose("Letter.docx");
    const host = await hostPid(vorn.driverPid);
    const { web, network } = await webKitPids(host);
    const [hostGrew, webGrew, networkGrew] = await growthMiB([host, web, network].filter(Boolean), async () => {
      await run();
      await waitState("done", 120000);
    });
    console.log(`a 100 MB answer: memory rose by ${hostGrew.toFixed(0)} MiB in the host, ` +
      `${webGrew?.toFixed(0)} MiB in the web process, ${networkGrew?.toFixed(0)} MiB in the network process`);
    assert.ok(hostGrew < 64, `host ${hostGrew.toFixed(0)} MiB`);
  });
});
