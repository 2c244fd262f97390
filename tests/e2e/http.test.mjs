import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdtemp, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { after, before, describe, test } from "node:test";

import { freePort, runDirect, startVorn, waitForInterface } from "./harness.mjs";

const standinScript = new URL("../standins/https_standin.py", import.meta.url).pathname;

async function startStandin(dir) {
  const child = spawn("python3", [standinScript, "--dir", dir, "--lifetime", "300", "--watch-stdin"], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const info = {};
  for await (const line of createInterface({ input: child.stdout })) {
    const [key, value] = line.split(" ");
    info[key] = value;
    if (info.PORT && info.CERT) break;
  }
  return { child, port: Number(info.PORT), cert: info.CERT, stop: () => child.stdin.end() };
}

// The stand-in's /bytes pattern, to check a download without keeping a second copy.
function patternHash(n) {
  const block = Buffer.alloc(65536);
  for (let j = 0; j < 65536; j++) block[j] = (7 * j + (j >> 8)) & 255;
  const hash = createHash("sha256");
  const out = Buffer.alloc(65536);
  for (let start = 0; start < n; start += 65536) {
    const len = Math.min(65536, n - start);
    const b = Math.floor(start / 65536);
    for (let i = 0; i < len; i++) out[i] = block[(i + 4099 * b) % 65536];
    hash.update(out.subarray(0, len));
  }
  return hash.digest("hex");
}

// The host's three steps from the page: create, send, and read the body to its end.
const FETCH = `
  const done = arguments[arguments.length - 1];
  const [url, readBody] = [arguments[0], arguments[1]];
  const h = window.__VORN_HOST__;
  (async () => {
    const rid = await h.invoke("plugin:http|fetch", { clientConfig: { method: "GET", url, headers: [], connectTimeout: 1500, data: null } });
    const head = await h.invoke("plugin:http|fetch_send", { rid });
    if (!readBody) return { head };
    const parts = [];
    let size = 0;
    for (;;) {
      const frame = await h.invoke("plugin:http|fetch_read_body", { rid: head.rid });
      if (frame[frame.length - 1] === 1) break;
      parts.push(frame.subarray(0, frame.length - 1));
      size += frame.length - 1;
    }
    const all = new Uint8Array(size);
    let at = 0;
    for (const p of parts) { all.set(p, at); at += p.length; }
    const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", all));
    return { head, size, chunks: parts.length, sha: [...digest].map((b) => b.toString(16).padStart(2, "0")).join("") };
  })().then(done, (e) => done({ error: String(e) }));
`;

describe("HTTP through the host", () => {
  let standin, vorn, origin;
  before(async () => {
    const dir = await mkdtemp(path.join(os.tmpdir(), "vorn-http-"));
    standin = await startStandin(dir);
    origin = `https://127.0.0.1:${standin.port}`;
    const settings = path.join(dir, "settings.json");
    await writeFile(settings, JSON.stringify({ serviceOrigin: origin, caFile: standin.cert }));
    vorn = await startVorn({ args: [`--test-settings=${settings}`] });
  });
  after(async () => { await vorn?.quit(); standin?.stop(); });

  const fetchIn = (url, readBody = true) => vorn.driver.executeAsyncScript(FETCH, url, readBody);
  // One request from the page whose body is read as text: a JSON answer, parsed.
  const exchangeJson = (url, { method = "GET", headers = [], body = null } = {}) =>
    vorn.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const [url, method, headers, body] = arguments;
      const h = window.__VORN_HOST__;
      (async () => {
        const config = { method, url, headers };
        const rid = body
          ? await h.invokeBytes("plugin:http|fetch", new Uint8Array(body),
                                { "client-config": encodeURIComponent(JSON.stringify(config)) })
          : await h.invoke("plugin:http|fetch", { clientConfig: { ...config, data: null } });
        const head = await h.invoke("plugin:http|fetch_send", { rid });
        let text = "";
        for (;;) {
          const f = await h.invoke("plugin:http|fetch_read_body", { rid: head.rid });
          if (f[f.length - 1] === 1) break;
          text += new TextDecoder().decode(f.subarray(0, f.length - 1));
        }
        return JSON.parse(text);
      })().then(done, (e) => done({ error: String(e) }));`, url, method, headers, body);
  const log = () => exchangeJson(`${origin}/log`);

  test("a 50 MB body streams byte-exact in bounded chunks", async () => {
    const n = 50 * 1024 * 1024;
    const r = await fetchIn(`${origin}/bytes?n=${n}`);
    assert.equal(r.error, undefined);
    assert.equal(r.head.status, 200);
    assert.equal(r.size, n);
    assert.ok(r.chunks > 50, `${r.chunks} chunks`);
    assert.equal(r.sha, patternHash(n));
  });

  test("204 has no body; a redirect reports the final URL", async () => {
    const r = await fetchIn(`${origin}/respond?status=204`, false);
    assert.equal(r.head.status, 204);
    const redirected = await fetchIn(`${origin}/redirect?to=${encodeURIComponent(`${origin}/bytes?n=3`)}`);
    assert.equal(redirected.head.url, `${origin}/bytes?n=3`);
    assert.equal(redirected.size, 3);
  });

  test("URLs outside the scope are refused without traffic", async () => {
    const before = (await log()).requests.length;
    for (const url of [`https://127.0.0.1:${standin.port + 0}.evil/`, "https://example.org/", `http://127.0.0.1:${standin.port}/bytes?n=1`,
                       `https://user@127.0.0.1:${standin.port}/bytes?n=1`]) {
      const r = await fetchIn(url, false);
      assert.ok(r.error, url);
    }
    const escaped = await fetchIn(`${origin}/redirect?to=${encodeURIComponent("https://example.org/")}`, false);
    assert.match(escaped.error, /url not allowed on the configured scope/);
    const after = (await log()).requests;
    // Only the redirecting request itself reached the stand-in (and the /log reads).
    assert.deepEqual(after.slice(before).map((e) => e.path.split("?")[0]).filter((p) => p !== "/log"), ["/redirect"]);
  });

  test("connection failures and cancellation", async () => {
    // Nothing listens there: the failure comes back as a rejection (the time-out itself is
    // covered where the service is tested on its own).
    const port = await freePort();
    const r = await fetchIn(`https://127.0.0.1:${port}/`, false);
    assert.ok(r.error);

    const cancelled = await vorn.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const h = window.__VORN_HOST__;
      (async () => {
        const rid = await h.invoke("plugin:http|fetch", { clientConfig: { method: "GET", url: arguments[0], headers: [] } });
        const sent = h.invoke("plugin:http|fetch_send", { rid }).then(() => "answered", (e) => "rejected: " + e);
        await new Promise((r) => setTimeout(r, 200));
        await h.invoke("plugin:http|fetch_cancel", { rid });
        return await sent;
      })().then(done, (e) => done(String(e)));`, `${origin}/slow?ms=5000`);
    assert.match(cancelled, /^rejected: Request cancelled/);

    const body = await vorn.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const h = window.__VORN_HOST__;
      (async () => {
        const rid = await h.invoke("plugin:http|fetch", { clientConfig: { method: "GET", url: arguments[0], headers: [] } });
        const head = await h.invoke("plugin:http|fetch_send", { rid });
        await h.invoke("plugin:http|fetch_read_body", { rid: head.rid });
        await h.invoke("plugin:http|fetch_cancel_body", { rid: head.rid });
        return await h.invoke("plugin:http|fetch_read_body", { rid: head.rid }).then(() => "read", (e) => "refused");
      })().then(done, (e) => done(String(e)));`, `${origin}/bytes?n=${8 * 1024 * 1024}`);
    assert.equal(body, "refused");
  });

  test("a request body travels as raw bytes with its headers", async () => {
    const echoed = await exchangeJson(`${origin}/echo`, {
      method: "POST",
      headers: [["content-type", "application/json"], ["x-vorn-test", "é"]],
      body: [0, 1, 2, 253, 254, 255, 123, 125],
    });
    assert.equal(echoed.error, undefined);
    assert.equal(echoed.method, "POST");
    assert.equal(echoed.body_hex, "000102fdfeff7b7d");
    const headers = Object.fromEntries(echoed.headers.map(([k, v]) => [k.toLowerCase(), v]));
    assert.equal(headers["content-type"], "application/json");
    assert.equal(headers["content-length"], "8");
  });

  test("open transfers are bounded, and a reload ends every transfer of the page", async () => {
    // Far more than the host and the sockets buffer, so no unread download can finish.
    const target = `/bytes?n=${512 * 1024 * 1024}&case=reload`;
    const opened = await vorn.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const [origin, path] = arguments;
      const h = window.__VORN_HOST__;
      const create = (url) => h.invoke("plugin:http|fetch", { clientConfig: { method: "GET", url, headers: [] } });
      (async () => {
        // Three downloads whose bodies are never read, then requests never sent, up to the limit.
        for (let i = 0; i < 3; i++) await h.invoke("plugin:http|fetch_send", { rid: await create(origin + path + "&i=" + i) });
        let open = 3;
        for (;;) {
          try { await create(origin + "/respond?body=x"); open += 1; } catch (e) { return { open, refusal: String(e) }; }
          if (open > 1000) return { open };
        }
      })().then(done, (e) => done({ error: String(e) }));`, origin, target);
    assert.deepEqual(opened, { open: 64, refusal: "too many open HTTP requests (at most 64): read or cancel the earlier ones first" });

    await vorn.driver.navigate().refresh();
    await waitForInterface(vorn.driver);
    // Every place is free again; the unread downloads were closed.
    const r = await fetchIn(`${origin}/bytes?n=10`);
    assert.equal(r.size, 10, r.error);
    let states = [];
    for (let i = 0; i < 50; i++) {
      states = (await log()).requests.filter((e) => e.path.includes("case=reload")).map((e) => e.state);
      if (states.length === 3 && states.every((s) => s !== "open")) break;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.deepEqual(states, ["aborted", "aborted", "aborted"]);
  });

  test("a host service that cannot start ends the process with 101 and the error", async () => {
    const dir = await mkdtemp(path.join(os.tmpdir(), "vorn-fail-"));
    for (const service of ["http", "updater"]) {
      const settings = path.join(dir, `${service}.json`);
      await writeFile(settings, JSON.stringify({ failingService: service }));
      const { code, signal, stderr } = await runDirect({ args: [`--test-settings=${settings}`] }).exited;
      assert.equal(signal, null, service);
      assert.equal(code, 101, service);
      assert.equal(stderr, `error while running Vorn: the ${service} service could not start (test)\n`);
    }
  });

  test("bad arguments are refused", async () => {
    for (const [command, args] of [
      ["plugin:http|fetch", {}],
      ["plugin:http|fetch", { clientConfig: { method: "GET", url: "https://x/", headers: [["a\\nb", "c"]] } }],
      ["plugin:http|fetch_send", { rid: "1" }],
      ["plugin:http|fetch_read_body", { rid: 999999 }],
    ]) {
      const r = await vorn.driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        window.__VORN_HOST__.invoke(arguments[0], arguments[1]).then(() => done("ok"), (e) => done("refused: " + e));`, command, args);
      assert.match(r, /^refused: /, command);
    }
  });
});
