import assert from "node:assert/strict";
import { mkdtemp, readFile, symlink, writeFile, mkdir } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { By, Key, hostCall, hostCallBytes, sleep, startVorn, waitFor } from "./harness.mjs";



describe("the bridge refuses before any work", () => {
  let vorn;
  before(async () => { vorn = await startVorn(); });
  after(async () => { await vorn?.quit(); });

  test("commands outside the grant table and unknown names", async () => {
    const cases = [
      ["plugin:process|exit", {}, "Command plugin:process|exit not allowed by ACL"],
      ["plugin:fs|read_file", { path: "/etc/passwd" }, "Command plugin:fs|read_file not allowed by ACL"],
      ["plugin:shell|execute", {}, "Command plugin:shell|execute not allowed by ACL"],
      ["Session_get", {}, "command Session_get not found"],
      ["session_ge", {}, "command session_ge not found"],
    ];
    for (const [command, args, error] of cases) {
      assert.deepEqual(await hostCall(vorn.driver, command, args), { ok: false, error }, command);
    }
  });

  test("the program's page has the origin the bridge sends its early session request from", async () => {
    assert.equal(await vorn.driver.executeScript("return location.origin"), "vorn://localhost");
  });

  test("the application version", async () => {
    assert.deepEqual(await hostCall(vorn.driver, "plugin:app|version"), { ok: true, value: "0.4.0" });
  });

  test("the opener takes web, mail and phone links only", async () => {
    for (const url of ["https://example.org/a", "mailto:a@b.c", "tel:+123", "HTTPS://example.org/"]) {
      // Test builds record the URL instead of launching a browser (see the dialog script).
      const r = await hostCall(vorn.driver, "plugin:opener|open_url", { url });
      assert.equal(r.ok, true, url);
    }
    for (const url of ["file:///etc/passwd", "javascript:alert(1)", "smb://host/share"]) {
      const r = await hostCall(vorn.driver, "plugin:opener|open_url", { url });
      assert.equal(r.ok, false, url);
      assert.match(r.error, /url not allowed/);
    }
  });
});

describe("links open with the system handler", () => {
  let vorn;
  before(async () => { vorn = await startVorn(); });
  after(async () => { await vorn?.quit(); });

  // The interface opens every web and mail link itself, before the host's script sees the
  // click; the host's script decides the rest (phone links: _blank or a Ctrl/Shift click).
  test("web and mail links always, phone links only _blank or with Ctrl/Shift", async () => {
    const d = vorn.driver;
    await d.executeScript(`
      const box = document.createElement("div");
      box.id = "links";
      box.style = "position:fixed;left:300px;top:300px;z-index:99999;background:#fff;padding:8px";
      for (const [id, href, target] of [
        ["web", "https://example.org/a", "_blank"], ["plain", "https://example.org/b", ""],
        ["tel", "tel:+4912345", ""], ["file", "file:///etc/hostname", "_blank"],
        ["mail", "mailto:help@example.org", "_blank"]]) {
        const a = document.createElement("a");
        a.id = id; a.href = href; a.textContent = id; a.style = "display:block;padding:4px";
        if (target) a.target = target;
        box.appendChild(a);
      }
      document.body.appendChild(box);
      // Stop any default navigation, after the host's handler had its turn.
      window.addEventListener("click", (e) => { if (e.target.closest("#links")) e.preventDefault(); }, false);
    `);
    const click = async (id, keys = []) => {
      const el = await d.findElement(By.id(id));
      let a = d.actions();
      for (const k of keys) a = a.keyDown(k);
      a = a.move({ origin: el }).click();
      for (const k of keys) a = a.keyUp(k);
      await a.perform();
      await sleep(150);
    };
    await click("web");
    await click("plain");
    await click("tel", [Key.CONTROL]);
    await click("file");
    await click("mail", [Key.ALT]);
    await click("mail");
    // Clicks made by a script open nothing: on the links above, and on one that nothing stops.
    await d.executeScript(`
      for (let i = 0; i < 5; i++) document.getElementById("web").click();
      document.getElementById("mail").dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
      document.getElementById("tel").dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, ctrlKey: true }));
      const a = document.createElement("a");
      a.href = "https://example.org/synthetic"; a.target = "_blank";
      document.body.appendChild(a); a.click(); a.remove();`);
    // One more real click after them: once its link is opened, any of theirs would have been too.
    await click("web");
    const opens = async () => (await readFile(path.join(vorn.dialogs, "requests.jsonl"), "utf8").catch(() => ""))
      .trim().split("\n").filter(Boolean).map((l) => JSON.parse(l)).filter((r) => r.kind === "open").map((r) => r.url);
    const opened = await waitFor(async () => { const urls = await opens(); return urls.length >= 6 && urls; }, "the last click's link");
    assert.deepEqual(opened, ["https://example.org/a", "https://example.org/b", "tel:+4912345",
      "mailto:help@example.org", "mailto:help@example.org", "https://example.org/a"]);
  });
});

describe("session commands over the keyring", () => {
  test("a token survives a restart; limits count UTF-8 bytes", async () => {
    let vorn = await startVorn({ signedIn: false });
    try {
      const d = vorn.driver;
      assert.deepEqual(await hostCall(d, "session_clear"), { ok: true, value: null });
      assert.deepEqual(await hostCall(d, "session_get"), { ok: true, value: null });
      assert.deepEqual(await hostCall(d, "session_clear"), { ok: true, value: null });

      const ascii = "a".repeat(4096);
      assert.deepEqual(await hostCall(d, "session_set", { token: ascii }), { ok: true, value: null });
      assert.deepEqual(await hostCall(d, "session_set", { token: "b".repeat(4097) }),
                       { ok: false, error: "token too long" });
      assert.deepEqual(await hostCall(d, "session_get"), { ok: true, value: ascii });

      const twoByte = "é".repeat(2048);
      assert.deepEqual(await hostCall(d, "session_set", { token: twoByte }), { ok: true, value: null });
      assert.deepEqual(await hostCall(d, "session_set", { token: "€".repeat(1366) }),
                       { ok: false, error: "token too long" });
      for (const bad of [{ token: 42 }, {}]) {
        const r = await hostCall(d, "session_set", bad);
        assert.equal(r.ok, false);
        assert.match(r.error, /token/);
        assert.match(r.error, /session_set/);
      }
      assert.deepEqual(await hostCall(d, "session_get"), { ok: true, value: twoByte });

      // Calls complete in the page's order even though the keyring answers asynchronously.
      const ordered = await d.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const h = window.__VORN_HOST__;
        Promise.all([h.invoke("session_set", { token: "first" }), h.invoke("session_get"),
                     h.invoke("session_set", { token: "second" }), h.invoke("session_get")])
          .then((r) => done(r), (e) => done(String(e)));
      `);
      assert.deepEqual(ordered, [null, "first", null, "second"]);
    } finally {
      await vorn.quit();
    }
    vorn = await startVorn({ profile: vorn.profile, signedIn: false });
    try {
      assert.deepEqual(await hostCall(vorn.driver, "session_get"), { ok: true, value: "second" });
      assert.deepEqual(await hostCall(vorn.driver, "session_clear"), { ok: true, value: null });
    } finally {
      await vorn.quit();
    }
  });
});

describe("saving through scripted dialogs", () => {
  let vorn;
  let dir;
  let script;
  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), "vorn-save-"));
    script = path.join(dir, "script");
    await mkdir(script);
    await writeFile(path.join(script, "answers.json"), "[]");
    vorn = await startVorn({ dialogs: script });
  });
  after(async () => { await vorn?.quit(); });
  const answer = (list) => writeFile(path.join(script, "answers.json"), JSON.stringify(list));

  test("only a chosen file, or files directly in a chosen folder, can be written", async () => {
    const d = vorn.driver;
    const target = path.join(dir, "out file.pdf");
    const bytes = [37, 80, 68, 70, 0, 255, 10];
    assert.deepEqual(await hostCallBytes(d, "plugin:fs|write_file", bytes, { path: encodeURIComponent(target) }),
                     { ok: false, error: `path not allowed on the configured scope: ${target}` });

    await answer([target]);
    assert.deepEqual(await hostCall(d, "plugin:dialog|save", { options: { defaultPath: "out file.pdf" } }),
                     { ok: true, value: target });
    assert.deepEqual(await hostCallBytes(d, "plugin:fs|write_file", bytes, { path: encodeURIComponent(target) }),
                     { ok: true, value: null });
    assert.deepEqual([...(await readFile(target))], bytes);
    assert.deepEqual(await hostCall(d, "plugin:fs|exists", { path: target }), { ok: true, value: true });

    const folder = path.join(dir, "results");
    await mkdir(path.join(folder, "sub"), { recursive: true });
    await symlink("/etc", path.join(folder, "escape"));
    await answer([folder]);
    assert.deepEqual(await hostCall(d, "plugin:dialog|open", { options: { directory: true, multiple: false, title: "Save all" } }),
                     { ok: true, value: folder });
    for (const [p, ok] of [
      [path.join(folder, "a.png"), true],
      [path.join(folder, "sub", "b.png"), false],
      [path.join(folder, "..", "c.png"), false],
      [path.join(folder, "escape", "passwd"), false],
    ]) {
      const r = await hostCallBytes(d, "plugin:fs|write_file", [1, 2, 3], { path: encodeURIComponent(p) });
      assert.equal(r.ok, ok, p);
    }
    assert.deepEqual(await hostCall(d, "plugin:fs|exists", { path: path.join(folder, "nope.png") }), { ok: true, value: false });

    await answer([null]);
    assert.deepEqual(await hostCall(d, "plugin:dialog|save", { options: { defaultPath: "x.pdf" } }), { ok: true, value: null });

    await answer(["Install and restart"]);
    assert.deepEqual(await hostCall(d, "plugin:dialog|message", {
      message: "Vorn 0.5.0 is available.", title: "Update available",
      buttons: { OkCancelCustom: ["Install and restart", "Later"] },
    }), { ok: true, value: "Install and restart" });

    const requests = (await readFile(path.join(script, "requests.jsonl"), "utf8")).trim().split("\n").map((l) => JSON.parse(l));
    assert.deepEqual(requests.map((r) => r.kind), ["save", "folder", "save", "message"]);
    assert.equal(requests[0].defaultPath, "out file.pdf");
    assert.deepEqual(requests[3].buttons, ["Install and restart", "Later"]);
  });
});
