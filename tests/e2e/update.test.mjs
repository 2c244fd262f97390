import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { chmod, copyFile, mkdtemp, readFile, writeFile } from "node:fs/promises";
import https from "node:https";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { BINARY, exec, sleep, startVorn } from "./harness.mjs";

const sha = (bytes) => createHash("sha256").update(bytes).digest("hex");

// A local update server: the manifest and the package, both replaceable per test.
async function updateServer(dir) {
  await exec("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
    "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", path.join(dir, "key.pem"), "-out", path.join(dir, "cert.pem")]);
  const files = new Map();
  const server = https.createServer({
    key: await readFile(path.join(dir, "key.pem")), cert: await readFile(path.join(dir, "cert.pem")),
  }, (req, res) => {
    const body = files.get(req.url);
    if (!body) { res.writeHead(404); res.end(); return; }
    res.writeHead(200, { "Content-Length": body.length });
    res.end(body);
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return { files, server, origin: `https://127.0.0.1:${server.address().port}`, cert: path.join(dir, "cert.pem") };
}

describe("self-update", () => {
  let dir, srv, vorn, exe, pubkey, secret, settings;

  const sign = async (file) => {
    const r = await exec("minisign", ["-S", "-s", secret, "-m", file, "-x", `${file}.minisig`, "-t", "vorn test"]);
    assert.equal(r.code, 0, r.err);
    return readFile(`${file}.minisig`, "utf8");
  };
  const call = (command, args) => vorn.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const events = [];
    const stop = window.__VORN_HOST__.listen("update-progress", (e) => events.push(e));
    window.__VORN_HOST__.invoke(arguments[0], arguments[1]).then(
      (value) => { stop(); done({ ok: true, value, events }); },
      (error) => { stop(); done({ ok: false, error: String(error), events }); });
  `, command, args ?? {});

  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), "vorn-update-"));
    srv = await updateServer(dir);
    secret = path.join(dir, "key.sec");
    const pub = path.join(dir, "key.pub");
    const made = await exec("minisign", ["-G", "-W", "-p", pub, "-s", secret]);
    assert.equal(made.code, 0, made.err);
    pubkey = (await readFile(pub)).toString("base64");
    // The updater replaces the running executable, so the test runs a copy of it.
    exe = path.join(dir, "vorn_desktop");
    await copyFile(BINARY, exe);
    await chmod(exe, 0o755);
    settings = path.join(dir, "settings.json");
    await writeFile(settings, JSON.stringify({
      updateEndpoint: `${srv.origin}/desktop-app/latest.json`, updatePubkey: pubkey, caFile: srv.cert,
    }));
    vorn = await startVorn({ binary: exe, args: [`--test-settings=${settings}`] });
  });
  after(async () => { await vorn?.quit(); srv?.server.close(); });

  const offer = (version, signature, url = `${srv.origin}/pkg`) => srv.files.set("/desktop-app/latest.json",
    Buffer.from(JSON.stringify({ version, notes: "Fixes.", pub_date: "2026-12-01T00:00:00Z",
      platforms: { "linux-x86_64": { url, signature } } })));

  test("no offer for the same or an older version", async () => {
    for (const version of ["0.4.0", "0.3.9", "0.4.0-rc.1"]) {
      offer(version, "x");
      assert.deepEqual(await call("plugin:updater|check"), { ok: true, value: null, events: [] }, version);
    }
  });

  test("a package whose signature does not verify is refused and nothing is replaced", async () => {
    const pkgFile = path.join(dir, "good.sh");
    await writeFile(pkgFile, "#!/bin/sh\nexit 0\n");
    const signature = await sign(pkgFile);
    const tampered = Buffer.from("#!/bin/sh\nexit 1\n");
    srv.files.set("/pkg", tampered);
    offer("0.5.0", signature);
    const before = sha(await readFile(exe));
    const check = await call("plugin:updater|check");
    assert.equal(check.ok, true);
    assert.equal(check.value.version, "0.5.0");
    assert.equal(check.value.currentVersion, "0.4.0");
    const r = await call("plugin:updater|download_and_install", { rid: check.value.rid, onEvent: "update-progress" });
    assert.equal(r.ok, false);
    assert.equal(sha(await readFile(exe)), before);
  });

  test("download events in order, install, then relaunch runs the new executable", async () => {
    const marker = path.join(dir, "relaunched.txt");
    const pkgFile = path.join(dir, "new.sh");
    const script = `#!/bin/sh\necho "new version $*" > '${marker}'\n` + "#".repeat(300000) + "\n";
    await writeFile(pkgFile, script);
    srv.files.set("/pkg", Buffer.from(script));
    offer("0.5.0", await sign(pkgFile));
    const check = await call("plugin:updater|check");
    const r = await call("plugin:updater|download_and_install", { rid: check.value.rid, onEvent: "update-progress" });
    assert.equal(r.ok, true, r.error);
    // The last events may trail the answer by a loop turn: collect until Finished is in.
    let all = [...r.events];
    for (let i = 0; i < 50 && !all.some((e) => e.event === "Finished"); i++) {
      await sleep(50);
      all = all.concat((await call("plugin:app|version")).events);
    }
    assert.deepEqual(all[0], { event: "Started", data: { contentLength: script.length } });
    assert.deepEqual(all.at(-1), { event: "Finished" });
    const progress = all.slice(1, -1);
    assert.ok(progress.length >= 1 && progress.every((e) => e.event === "Progress"));
    assert.equal(progress.reduce((n, e) => n + e.data.chunkLength, 0), script.length);
    assert.equal(await readFile(exe, "utf8"), script);

    vorn.driver.executeScript(`window.__VORN_HOST__.invoke("plugin:process|restart")`).catch(() => {});
    let text = "";
    for (let i = 0; i < 100 && !text; i++) {
      await sleep(100);
      text = await readFile(marker, "utf8").catch(() => "");
    }
    assert.match(text, /^new version .*--automation/);
  });
});
