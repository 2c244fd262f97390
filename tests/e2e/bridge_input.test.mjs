// Hostile and careless input to the bridge: the host answers every call with a value or a
// rejection, never dies, and holds no more memory than a call's own limit.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { growthMiB, hostCall, hostPid, startVorn } from "./harness.mjs";

// Posts a body as the page's bridge does, but with any text or size; resolves with the status
// and the answer's text. `encode` sends the text as its UTF-8 bytes (the web view then holds
// no UTF-16 copies of it).
function post(driver, command, { text, bytes, type, encode = false }) {
  return driver.executeAsyncScript(`
    const [command, text, bytes, type, encode, done] = arguments;
    const body = text === null ? new Uint8Array(bytes) : encode ? new TextEncoder().encode(text) : text;
    fetch("ipc://localhost/" + encodeURIComponent(command), {
      method: "POST", body, headers: { "Content-Type": type }, cache: "no-store",
    }).then(async (r) => done({ status: r.status, text: await r.text() }),
            (e) => done({ status: 0, text: String(e) }));
  `, command, text ?? null, bytes ?? 0, type, encode);
}

async function stillAnswers(driver) {
  assert.deepEqual(await hostCall(driver, "plugin:app|version"), { ok: true, value: "0.4.0" });
}

describe("arguments of the wrong type", () => {
  let vorn;
  before(async () => { vorn = await startVorn(); });
  after(async () => { await vorn?.quit(); });

  test("every command that reads arguments refuses them, naming the argument", async () => {
    const cases = [
      ["plugin:dialog|open", { options: { directory: "yes" } }, "`directory`"],
      ["plugin:dialog|open", { options: { directory: 1 } }, "`directory`"],
      ["plugin:dialog|open", { options: "folder" }, "`options`"],
      ["plugin:dialog|save", { options: { defaultPath: 7 } }, "`defaultPath`"],
      ["plugin:dialog|message", { message: "m", title: 5 }, "`title`"],
      ["plugin:dialog|message", { message: ["m"] }, "`message`"],
      ["plugin:dialog|message", { message: "m", buttons: { OkCancelCustom: [1, 2] } }, "`buttons`"],
      ["plugin:fs|exists", { path: 1 }, "`path`"],
      ["plugin:opener|open_url", { url: {} }, "`url`"],
      ["plugin:opener|reveal_item_in_dir", { paths: [1] }, "`paths`"],
      ["plugin:http|fetch", { clientConfig: [] }, "`clientConfig`"],
      ["plugin:http|fetch_send", { rid: "1" }, "`rid`"],
      ["plugin:http|fetch_read_body", { rid: -1 }, "`rid`"],
      ["plugin:http|fetch_cancel", { rid: 0.5 }, "`rid`"],
      ["plugin:http|fetch_cancel_body", { rid: null }, "`rid`"],
      ["plugin:updater|download_and_install", { rid: "1", onEvent: "c" }, "`rid`"],
      ["plugin:updater|download_and_install", { rid: 1, onEvent: 2 }, "`onEvent`"],
      ["vorn_drop_file_bytes", { drop: "1", index: 0 }, "`drop`"],
      ["session_set", { token: [] }, "`token`"],
    ];
    for (const [command, args, names] of cases) {
      const r = await hostCall(vorn.driver, command, args);
      assert.equal(r.ok, false, `${command} ${JSON.stringify(args)}`);
      assert.ok(r.error.includes(names) && r.error.includes(command), `${command}: ${r.error}`);
    }
    // A null optional key is absent: no folder was asked for, so the dialog is not shown.
    assert.deepEqual(await hostCall(vorn.driver, "plugin:dialog|open", { options: { directory: null } }),
                     { ok: false, error: "only folder selection is supported" });
    await stillAnswers(vorn.driver);
  });
});

describe("a chosen path that is not UTF-8", () => {
  let vorn;
  let dir;
  let script;
  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), "vorn-latin1-"));
    script = path.join(dir, "script");
    await mkdir(script);
    await writeFile(path.join(script, "answers.json"), "[]");
    vorn = await startVorn({ dialogs: script });
  });
  after(async () => { await vorn?.quit(); });

  test("is refused with a sentence, and the host goes on", async () => {
    // "café" in Latin-1: the byte E9 alone, which GTK shows as "(invalid encoding)".
    const folder = Buffer.concat([Buffer.from(path.join(dir, "caf")), Buffer.from([0xe9])]);
    await mkdir(folder);
    const encoded = [...folder].map((b) => (b < 0x80 && /[\w/.-]/.test(String.fromCharCode(b))
      ? String.fromCharCode(b) : `%${b.toString(16).toUpperCase().padStart(2, "0")}`)).join("");
    await writeFile(path.join(script, "answers.json"),
                    JSON.stringify([{ percentEncoded: encoded }, { percentEncoded: `${encoded}/a.pdf` }]));
    const shown = `${path.join(dir, "caf")}\uFFFD`;
    assert.deepEqual(
      await hostCall(vorn.driver, "plugin:dialog|open", { options: { directory: true, multiple: false, title: "t" } }),
      { ok: false, error: `the chosen path is not valid UTF-8 text, so it cannot be used: ${shown} (rename it, or choose another)` });
    assert.deepEqual(
      await hostCall(vorn.driver, "plugin:dialog|save", { options: { defaultPath: "a.pdf" } }),
      { ok: false, error: `the chosen path is not valid UTF-8 text, so it cannot be used: ${shown}/a.pdf (rename it, or choose another)` });
    await stillAnswers(vorn.driver);
  });
});

describe("deeply nested and oversized bodies", () => {
  let vorn;
  before(async () => { vorn = await startVorn(); });
  after(async () => { await vorn?.quit(); });

  test("are refused before they are parsed", async () => {
    const d = vorn.driver;
    const nested = (n) => `{"clientConfig":${"[".repeat(n)}${"]".repeat(n)}}`;
    // The reported crash: 200 KB of 100,000 nested arrays.
    assert.deepEqual(await post(d, "plugin:http|fetch", { text: nested(100000), type: "application/json" }),
                     { status: 400, text: "the request body of command plugin:http|fetch is larger than 65536 bytes" });
    assert.deepEqual(await post(d, "plugin:http|fetch", { text: nested(30000), type: "application/json" }),
                     { status: 400, text: "invalid args for command `plugin:http|fetch`: the arguments are nested deeper than 32 levels" });
    await stillAnswers(d);
  });
});

describe("memory stays bounded", () => {
  let vorn;
  let pid;
  before(async () => {
    vorn = await startVorn();
    pid = await hostPid(vorn.driverPid);
  });
  after(async () => { await vorn?.quit(); });

  // The web view itself holds about two copies of a body while it hands it over; a host that
  // read the body as well (one more copy, and a doubling buffer) reached four.
  test("a huge body to an unknown command is refused unread", async (t) => {
    const size = 129; // MiB, just over a power of two
    let answer;
    const grown = await growthMiB(pid, async () => {
      answer = await post(vorn.driver, "vorn_no_such_command", { bytes: size * 1024 * 1024, type: "application/octet-stream" });
    });
    assert.deepEqual(answer, { status: 400, text: "command vorn_no_such_command not found" });
    t.diagnostic(`the host grew by ${Math.round(grown)} MiB for a body of ${size} MiB`);
    assert.ok(grown < 3 * size, `the host grew by ${Math.round(grown)} MiB for a body of ${size} MiB`);
    assert.deepEqual(await post(vorn.driver, "plugin:fs|read_file", { bytes: 1024 * 1024, type: "application/octet-stream" }),
                     { status: 400, text: "Command plugin:fs|read_file not allowed by ACL" });
    await stillAnswers(vorn.driver);
  });

  test("1.1 GiB through the page's bridge to an unknown command, or past a command's limit, costs the host little", async (t) => {
    await vorn.driver.manage().setTimeouts({ script: 300000 });
    const size = 1126; // MiB
    for (const [command, text] of [
      ["vorn_no_such_command", "command vorn_no_such_command not found"],
      ["plugin:fs|write_file", "the request body of command plugin:fs|write_file is larger than 1073741824 bytes"],
    ]) {
      let answer;
      const grown = await growthMiB(pid, async () => {
        answer = await vorn.driver.executeAsyncScript(`
          const [command, size, done] = arguments;
          window.__VORN_HOST__.invokeBytes(command, new Uint8Array(size), { path: "%2Ftmp%2Fx" })
            .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`,
        command, size * 1024 * 1024);
      });
      t.diagnostic(`${command}: the host grew by ${Math.round(grown)} MiB for a body of ${size} MiB`);
      assert.deepEqual(answer, { ok: false, error: text }, command);
      assert.ok(grown < 64, `${command}: the host grew by ${Math.round(grown)} MiB for a body of ${size} MiB`);
    }
    await stillAnswers(vorn.driver);
  });

  test("a JSON command refuses a body over its limit unparsed", async (t) => {
    // 64 MiB of JSON text: a list of numbers, which parsed takes about 25 times that. How much
    // the web view holds while it hands a text body over varies (one to five times its size).
    const size = 64;
    const text = `{"token":[${"1,".repeat(size * 512 * 1024)}1]}`;
    let answer;
    const grown = await growthMiB(pid, async () => {
      answer = await post(vorn.driver, "session_get", { text, type: "application/json", encode: true });
    });
    assert.deepEqual(answer, { status: 400, text: "the request body of command session_get is larger than 65536 bytes" });
    t.diagnostic(`the host grew by ${Math.round(grown)} MiB for a body of ${size} MiB`);
    assert.ok(grown < 10 * size, `the host grew by ${Math.round(grown)} MiB for a body of ${size} MiB`);
    await stillAnswers(vorn.driver);
  });
});

describe("session tokens are stored exactly", () => {
  let vorn;
  before(async () => { vorn = await startVorn(); });
  after(async () => {
    await hostCall(vorn.driver, "session_clear").catch(() => {});
    await vorn?.quit();
  });

  test("a token holding U+0000 reads back whole", async () => {
    const d = vorn.driver;
    for (const token of ["abc\u0000def", "\u0000", "x\u0000"]) {
      assert.deepEqual(await hostCall(d, "session_set", { token }), { ok: true, value: null });
      assert.deepEqual(await hostCall(d, "session_get"), { ok: true, value: token });
    }
  });
});
