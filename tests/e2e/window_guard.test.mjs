// The window only ever shows the interface, and the web view never writes a file by itself.
import assert from "node:assert/strict";
import { readdir, readFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { APP_URL, By, hostCall, sleep, startVorn, waitFor, waitForInterface } from "./harness.mjs";

const requests = async (vorn) =>
  (await readFile(path.join(vorn.dialogs, "requests.jsonl"), "utf8").catch(() => ""))
    .trim().split("\n").filter(Boolean).map((l) => JSON.parse(l));

async function filesNamed(root, needle) {
  const found = [];
  const walk = async (dir) => {
    for (const entry of await readdir(dir, { withFileTypes: true }).catch(() => [])) {
      const p = path.join(dir, entry.name);
      if (entry.name.includes(needle)) found.push(p);
      if (entry.isDirectory()) await walk(p);
    }
  };
  await walk(root);
  return found;
}

// A link placed over the interface and clicked with the pointer.
async function clickLink(d, href, { download, target } = {}) {
  await d.executeScript(`
    document.getElementById("probe-link")?.remove();
    const a = document.createElement("a");
    a.id = "probe-link"; a.textContent = "probe"; a.href = arguments[0];
    if (arguments[1] !== null) a.download = arguments[1];
    if (arguments[2] !== null) a.target = arguments[2];
    a.style = "position:fixed;left:400px;top:300px;z-index:99999;background:#fff;padding:8px";
    document.body.appendChild(a);`, href, download ?? null, target ?? null);
  const el = await d.findElement(By.id("probe-link"));
  await d.actions().move({ origin: el }).click().perform();
}

const blobUrl = (d, text, type) =>
  d.executeScript(`return URL.createObjectURL(new Blob([arguments[0]], { type: arguments[1] }))`, text, type);

describe("the web view saves nothing by itself", () => {
  let vorn;
  before(async () => { vorn = await startVorn(); });
  after(async () => { await vorn?.quit(); });

  test("download links and download responses write no file anywhere", async () => {
    const d = vorn.driver;
    await d.executeScript(`window.__samePage = true`);
    // The interface's own save flow would turn these clicks into saves through the dialogs;
    // here the clicks pass it by, so what is left is the web view's own download handling.
    await d.executeScript(`window.addEventListener("click", (e) => e.stopImmediatePropagation(), true)`);
    const bin = await blobUrl(d, "probe bytes", "application/octet-stream");
    await clickLink(d, bin, { download: "vorn-download-probe-1.bin" });
    await d.executeScript(`
      const a = document.createElement("a");
      a.href = arguments[0]; a.download = "vorn-download-probe-2.bin";
      document.body.appendChild(a); a.click(); a.remove();`, bin);
    // A frame whose document the web view cannot show would become a download too.
    await d.executeScript(`
      const f = document.createElement("iframe");
      f.src = arguments[0]; f.style = "width:10px;height:10px";
      document.body.appendChild(f);`, bin);
    await sleep(1500);
    const roots = [...new Set([os.homedir(), os.tmpdir(), process.env.HOME ?? os.homedir()])];
    for (const root of roots) assert.deepEqual(await filesNamed(root, "vorn-download-probe"), [], root);
    for (const root of roots) assert.deepEqual(await filesNamed(root, ".wkdownload"), [], root);
    assert.ok((await d.getCurrentUrl()).startsWith(APP_URL));
    assert.equal(await d.executeScript(`return window.__samePage === true`), true, "same document");
    assert.deepEqual((await requests(vorn)).filter((r) => r.kind !== "open"), [], "no dialog was asked for");
  });
});

describe("the main frame shows only the program's pages", () => {
  let vorn;
  before(async () => { vorn = await startVorn(); });
  after(async () => { await vorn?.quit(); });

  // Each way of leaving: afterwards the interface is there again, at the program's origin.
  const ways = [
    ["location to about:blank", (d) => d.executeScript(`location.href = "about:blank"`)],
    ["location to about:srcdoc", (d) => d.executeScript(`location.href = "about:srcdoc"`)],
    ["location to a blob page", async (d) => d.executeScript(`location.href = arguments[0]`,
      await blobUrl(d, "<h1 id=gone>not the interface</h1>", "text/html"))],
    ["a meta refresh", (d) => d.executeScript(`
      const m = document.createElement("meta");
      m.httpEquiv = "refresh"; m.content = "0;url=about:blank";
      document.head.appendChild(m);`)],
    ["a clicked link to about:blank", (d) => clickLink(d, "about:blank")],
    ["a clicked link to a blob page", async (d) => clickLink(d, await blobUrl(d, "<h1>x</h1>", "text/html"))],
    ["history forward into a refused entry", (d) => d.executeScript(`history.forward()`)],
    ["history back", (d) => d.executeScript(`history.back()`)],
  ];
  for (const [name, leave] of ways) {
    test(name, async () => {
      const d = vorn.driver;
      await waitForInterface(d);
      await leave(d);
      await sleep(800);  // a navigation that got through has committed by now
      await waitForInterface(d, 10000);
      assert.match(await d.getCurrentUrl(), /^vorn:\/\/localhost\//);
      assert.equal(await d.executeScript(`return document.getElementById("gone")`), null);
    });
  }

  test("a refused blob page leaves the same document in place", async () => {
    const d = vorn.driver;
    await waitForInterface(d);
    await d.executeScript(`window.__samePage = true`);
    await d.executeScript(`location.href = arguments[0]`, await blobUrl(d, "<p>x</p>", "text/html"));
    await sleep(800);
    assert.equal(await d.executeScript(`return window.__samePage === true`), true);
  });

  test("frames still show same-page documents, blobs and the program's pages", async () => {
    const d = vorn.driver;
    await waitForInterface(d);
    const blob = await blobUrl(d, "<p>from a blob</p>", "text/html");
    const texts = await d.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const load = (set) => new Promise((resolve) => {
        const f = document.createElement("iframe");
        f.style = "width:10px;height:10px";
        f.onload = () => resolve(f.contentDocument?.body?.textContent ?? null);
        set(f);
        document.body.appendChild(f);
      });
      Promise.all([
        load((f) => { f.srcdoc = "<p>from srcdoc</p>"; }),
        load((f) => { f.src = arguments[0]; }),
        load((f) => { f.src = "about:blank"; }),
        load((f) => { f.src = "/nothing-here.txt"; }),
      ]).then((t) => done(t.map((x) => x === null ? null : x.slice(0, 20))));`, blob);
    assert.deepEqual(texts.slice(0, 3), ["from srcdoc", "from a blob", ""]);
    assert.equal(typeof texts[3], "string", "a page of the program's origin loads in a frame");
    assert.match(await d.getCurrentUrl(), /^vorn:\/\/localhost\//);
  });
});

describe("mail links carry only the standard fields", () => {
  let vorn;
  before(async () => { vorn = await startVorn(); });
  after(async () => { await vorn?.quit(); });

  test("through the opener and through a clicked link", async () => {
    const d = vorn.driver;
    const r = await hostCall(d, "plugin:opener|open_url",
      { url: "mailto:x@example.org?attach=/home/user/.ssh/id_rsa&subject=QR%20code&Attachment=/etc/passwd" });
    assert.deepEqual(r, { ok: true, value: null });
    await clickLink(d, "mailto:y@example.org?body=hello&attach=%2Fetc%2Fshadow&cc=z@example.org", { target: "_blank" });
    const opens = async () => (await requests(vorn)).filter((x) => x.kind === "open").map((x) => x.url);
    const opened = await waitFor(async () => { const urls = await opens(); return urls.length >= 2 && urls; }, "the clicked link opened");
    assert.deepEqual(opened, ["mailto:x@example.org?subject=QR%20code",
                              "mailto:y@example.org?body=hello&cc=z@example.org"]);
  });
});
