import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { chmod, copyFile, mkdtemp, readdir, readFile, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { BINARY, clickByText, exec, growthMiB, hostCall, hostPid, reloadInterface, sleep, startVorn, waitFor } from "./harness.mjs";
import { startServices } from "./services.mjs";
import { updateServer } from "./update-server.mjs";

const sha = (bytes) => createHash("sha256").update(bytes).digest("hex");
// Packages being downloaded live beside the executable under this prefix.
const stagedPackages = async (dir) => (await readdir(dir)).filter((name) => name.startsWith(".vorn_desktop.update-"));

// The time-outs of the updater as this test build sets them (the real ones are 30 s).
const ANSWER_TIMEOUT_MS = 1500;
const IDLE_TIMEOUT_MS = 1500;
const TOTAL_TIMEOUT_MS = 4000;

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
      updateAnswerTimeoutMs: ANSWER_TIMEOUT_MS, updateIdleTimeoutMs: IDLE_TIMEOUT_MS,
      updateTotalTimeoutMs: TOTAL_TIMEOUT_MS,
    }));
    vorn = await startVorn({ binary: exe, args: [`--test-settings=${settings}`] });
  });
  after(async () => { await vorn?.quit(); srv?.close(); });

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

  test("a server that takes the request and goes quiet ends the check and the download", async () => {
    srv.stalls.add("/desktop-app/latest.json");
    let started = Date.now();
    const check = await call("plugin:updater|check");
    srv.stalls.delete("/desktop-app/latest.json");
    assert.equal(check.ok, false);
    assert.match(check.error, /^update check failed: the server did not answer within 1500 ms/);
    assert.ok(Date.now() - started < ANSWER_TIMEOUT_MS + 10000);

    const pkgFile = path.join(dir, "stalled.sh");
    await writeFile(pkgFile, "#!/bin/sh\nexit 0\n");
    srv.stallsAfterHead.add("/stalled-pkg");
    offer("0.5.0", await sign(pkgFile), `${srv.origin}/stalled-pkg`);
    const offered = await call("plugin:updater|check");
    assert.equal(offered.ok, true, offered.error);
    const before = sha(await readFile(exe));
    // The flag that refuses a second install is cleared each time, so a retry runs again.
    for (let attempt = 0; attempt < 2; attempt++) {
      started = Date.now();
      const r = await call("plugin:updater|download_and_install", { rid: offered.value.rid, onEvent: "update-progress" });
      assert.equal(r.ok, false);
      assert.equal(r.error, "update download failed: the download stalled: nothing arrived for 1500 ms");
      assert.ok(Date.now() - started < IDLE_TIMEOUT_MS + 10000);
      assert.deepEqual(r.events[0], { event: "Started", data: { contentLength: 1000000 } });
      assert.ok(r.events.slice(1).every((e) => e.event === "Progress"));
      assert.equal(r.events.slice(1).reduce((n, e) => n + e.data.chunkLength, 0), 1000);
    }
    assert.equal(sha(await readFile(exe)), before);
    assert.deepEqual(await stagedPackages(dir), []);
  });

  test("a manifest nested 100,000 deep is refused and the host carries on", async () => {
    const deep = "[".repeat(100000) + "]".repeat(100000);
    srv.files.set("/desktop-app/latest.json", Buffer.from(`{"version": "0.5.0", "junk": ${deep}, "platforms": ` +
      JSON.stringify({ "linux-x86_64": { url: `${srv.origin}/pkg`, signature: "x" } }) + "}"));
    assert.deepEqual(await call("plugin:updater|check"),
      { ok: false, error: "update check failed: update manifest is nested deeper than 32 levels", events: [] });
    offer("0.4.0", "x");
    assert.deepEqual(await call("plugin:updater|check"), { ok: true, value: null, events: [] });
  });

  test("a package announced over the limit is refused at once, and one sent too slowly within the total time", async () => {
    const pkgFile = path.join(dir, "big.sh");
    await writeFile(pkgFile, "#!/bin/sh\nexit 0\n");
    const signature = await sign(pkgFile);
    const before = sha(await readFile(exe));
    const pid = await hostPid(vorn.driverPid);

    srv.announced.set("/huge-pkg", 3 * 2 ** 30);
    offer("0.5.0", signature, `${srv.origin}/huge-pkg`);
    const huge = await call("plugin:updater|check");
    let r;
    let started = Date.now();
    const grew = await growthMiB(pid, async () => {
      r = await call("plugin:updater|download_and_install", { rid: huge.value.rid, onEvent: "update-progress" });
    });
    const tookMs = Date.now() - started;
    console.log(`3 GiB announced: refused after ${tookMs} ms, ${(srv.sent.get("/huge-pkg") / 2 ** 20).toFixed(0)} MiB sent, host memory rose by ${grew.toFixed(0)} MiB`);
    assert.deepEqual([r.ok, r.error], [false, "update download failed: the server announced 3221225472 bytes, more than the 268435456 allowed"]);
    assert.deepEqual(r.events, []);
    assert.ok(tookMs < 2000, `${tookMs} ms`);
    assert.ok(grew < 64, `${grew} MiB`);

    srv.trickles.add("/slow-pkg");
    offer("0.5.0", signature, `${srv.origin}/slow-pkg`);
    const slow = await call("plugin:updater|check");
    started = Date.now();
    r = await call("plugin:updater|download_and_install", { rid: slow.value.rid, onEvent: "update-progress" });
    srv.trickles.delete("/slow-pkg");
    assert.deepEqual([r.ok, r.error], [false, "update download failed: the download took longer than 4 s"]);
    assert.ok(Date.now() - started < TOTAL_TIMEOUT_MS + 5000);
    assert.equal(sha(await readFile(exe)), before);
    assert.deepEqual(await stagedPackages(dir), []);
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
    // Every event reached the page before the answer did.
    const all = r.events;
    assert.deepEqual(all[0], { event: "Started", data: { contentLength: script.length } });
    assert.deepEqual(all.at(-1), { event: "Finished" });
    const progress = all.slice(1, -1);
    assert.ok(progress.length >= 1 && progress.every((e) => e.event === "Progress"));
    assert.equal(progress.reduce((n, e) => n + e.data.chunkLength, 0), script.length);
    assert.equal(await readFile(exe, "utf8"), script);
    assert.deepEqual(await stagedPackages(dir), []);

    vorn.driver.executeScript(`window.__VORN_HOST__.invoke("plugin:process|restart")`).catch(() => {});
    let text = "";
    for (let i = 0; i < 100 && !text; i++) {
      await sleep(100);
      text = await readFile(marker, "utf8").catch(() => "");
    }
    assert.match(text, /^new version .*--automation/);
  });
});

describe("restarting into an installed update from About", () => {
  let dir, srv, vorn, services;
  after(async () => { await vorn?.quit(); srv?.close(); services?.stop(); });

  test("the update_installed event reaches the collector before the relaunch", async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), "vorn-update-stats-"));
    srv = await updateServer(dir);
    const secret = path.join(dir, "key.sec");
    const pub = path.join(dir, "key.pub");
    assert.equal((await exec("minisign", ["-G", "-W", "-p", pub, "-s", secret])).code, 0);
    const exe = path.join(dir, "vorn_desktop");
    await copyFile(BINARY, exe);
    await chmod(exe, 0o755);
    const marker = path.join(dir, "relaunched.txt");
    const pkgFile = path.join(dir, "new.sh");
    const script = `#!/bin/sh\necho "new version $*" > '${marker}'\n`;
    await writeFile(pkgFile, script);
    assert.equal((await exec("minisign", ["-S", "-s", secret, "-m", pkgFile, "-x", `${pkgFile}.minisig`, "-t", "vorn test"])).code, 0);
    srv.files.set("/pkg", Buffer.from(script));
    srv.files.set("/desktop-app/latest.json", Buffer.from(JSON.stringify({ version: "0.5.0", notes: "Fixes.",
      pub_date: "2026-12-01T00:00:00Z",
      platforms: { "linux-x86_64": { url: `${srv.origin}/pkg`, signature: await readFile(`${pkgFile}.minisig`, "utf8") } } })));

    // The statistics settings of the stand-in; the account service stays closed, so the seeded session holds.
    services = await startServices({ stats: true });
    const { statsOrigin, statsMeasurementId, statsApiSecret } = JSON.parse(await readFile(services.args[0].slice(16), "utf8"));
    // Both servers' certificates in one bundle.
    const caFile = path.join(dir, "ca.pem");
    await writeFile(caFile, (await readFile(srv.cert, "utf8")) + "\n" + (await readFile(services.stats.cert, "utf8")));
    const settings = path.join(dir, "settings.json");
    await writeFile(settings, JSON.stringify({ statsOrigin, statsMeasurementId, statsApiSecret, caFile,
      updateEndpoint: `${srv.origin}/desktop-app/latest.json`, updatePubkey: (await readFile(pub)).toString("base64") }));
    vorn = await startVorn({ binary: exe, args: [`--test-settings=${settings}`] });
    const d = vorn.driver;
    // Statistics on; the question at start is answered "Later" (no scripted answer), so About offers the update.
    await reloadInterface(d, `localStorage.setItem("vorn_desktop_prefs_v1", JSON.stringify({ analytics: "on" })); location.hash = "#/about"`);
    await clickByText(d, ".update-panel button", "Download update", 30000);
    await waitFor(() => d.executeScript(`return [...document.querySelectorAll(".update-panel button")].some((b) => b.textContent === "Restart and update")`),
      "the installed update", 30000);
    // The relaunch ends this process, so the click's own answer never comes.
    d.executeScript(`[...document.querySelectorAll(".update-panel button")].find((b) => b.textContent === "Restart and update").click()`)
      .catch(() => {});
    const relaunched = await waitFor(() => readFile(marker, "utf8").catch(() => ""), "the relaunch", 15000);
    assert.match(relaunched, /^new version /);
    const events = (await services.stats.log()).map((r) => r.json?.events?.[0]).filter(Boolean);
    assert.deepEqual(events.filter((e) => e.name === "update_installed").map((e) => e.params.to_version), ["0.5.0"]);
  });
});

describe("updater settings and the end of the process", () => {
  let dir, srv, pubkey;
  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), "vorn-update-end-"));
    srv = await updateServer(dir);
    const made = await exec("minisign", ["-G", "-W", "-p", path.join(dir, "key.pub"), "-s", path.join(dir, "key.sec")]);
    assert.equal(made.code, 0, made.err);
    pubkey = (await readFile(path.join(dir, "key.pub"))).toString("base64");
    srv.files.set("/latest.json", Buffer.from(JSON.stringify({ version: "9.0.0",
      platforms: { "linux-x86_64": { url: `${srv.origin}/pkg`, signature: "unchecked before the download ends" } } })));
  });
  after(() => srv?.close());

  test("without a public key nothing is offered and the server is not asked", async () => {
    const settings = path.join(dir, "no-key.json");
    await writeFile(settings, JSON.stringify({ updateEndpoint: `${srv.origin}/latest.json`, updatePubkey: "", caFile: srv.cert }));
    const vorn = await startVorn({ args: [`--test-settings=${settings}`] });
    try {
      assert.deepEqual(await hostCall(vorn.driver, "plugin:updater|check"), { ok: true, value: null });
    } finally {
      await vorn.quit();
    }
    // Neither the interface's own check at start nor this one reached the server.
    assert.deepEqual(srv.seen, []);
  });

  test("a download ended by a signal leaves no package beside the executable, and one left earlier goes at start", async () => {
    const home = await mkdtemp(path.join(dir, "signalled-"));
    const exe = path.join(home, "vorn_desktop");
    await copyFile(BINARY, exe);
    await chmod(exe, 0o755);
    // What an earlier run ended by SIGKILL or a power cut left behind.
    await writeFile(path.join(home, ".vorn_desktop.update-Qx81Zt"), Buffer.alloc(4096, 1));
    srv.trickles.add("/pkg");
    const settings = path.join(home, "settings.json");
    await writeFile(settings, JSON.stringify({ updateEndpoint: `${srv.origin}/latest.json`, updatePubkey: pubkey, caFile: srv.cert }));
    const wrapper = path.join(home, "vorn.sh");
    await writeFile(wrapper, `#!/bin/sh\n'${exe}' "$@" &\necho $! > '${home}/pid'\nwait $!\n`);
    await chmod(wrapper, 0o755);
    for (const signal of ["SIGTERM", "SIGKILL"]) {
      const asked = srv.seen.filter((p) => p === "/pkg").length;
      const vorn = await startVorn({ binary: wrapper, args: [`--test-settings=${settings}`] });
      const pid = Number(await readFile(path.join(home, "pid"), "utf8"));
      try {
        await waitFor(async () => (await stagedPackages(home)).length === 0, "the earlier package removed", 10000);
        await vorn.driver.executeAsyncScript(`
          const done = arguments[arguments.length - 1];
          const h = window.__VORN_HOST__;
          h.invoke("plugin:updater|check").then((update) => {
            h.invoke("plugin:updater|download_and_install", { rid: update.rid, onEvent: "update-progress" }).catch(() => {});
            done();
          }, (e) => done(String(e)));`);
        await waitFor(() => srv.seen.filter((p) => p === "/pkg").length > asked, "the download under way", 10000);
        await sleep(500);
        process.kill(pid, signal);
        await waitFor(async () => (await exec("kill", ["-0", String(pid)])).code !== 0, `the end by ${signal}`, 10000);
        assert.deepEqual(await stagedPackages(home), [], signal);
      } finally {
        try { process.kill(pid, "SIGKILL"); } catch { /* already ended */ }
        await vorn.quit().catch(() => {});
      }
    }
    srv.trickles.delete("/pkg");
  });

  test("quitting while a transfer and an update download are in flight ends cleanly", async () => {
    // Both keep their threads busy while the process ends.
    srv.trickles.add("/pkg");
    srv.trickles.add("/transfer");
    const settings = path.join(dir, "quit.json");
    await writeFile(settings, JSON.stringify({ updateEndpoint: `${srv.origin}/latest.json`, updatePubkey: pubkey,
      caFile: srv.cert, serviceOrigin: srv.origin }));
    // The driver starts this script, which keeps the host's status and error output.
    const wrapper = path.join(dir, "vorn.sh");
    await writeFile(wrapper, `#!/bin/sh\n'${BINARY}' "$@" 2>'${dir}/stderr' &\necho $! > '${dir}/pid'\nwait $!\necho $? > '${dir}/status'\n`);
    await chmod(wrapper, 0o755);
    const vorn = await startVorn({ binary: wrapper, args: [`--test-settings=${settings}`] });
    const pid = Number(await readFile(path.join(dir, "pid"), "utf8"));
    let status = "";
    try {
      await vorn.driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const h = window.__VORN_HOST__;
        (async () => {
          const update = await h.invoke("plugin:updater|check");
          h.invoke("plugin:updater|download_and_install", { rid: update.rid, onEvent: "update-progress" }).catch(() => {});
          const rid = await h.invoke("plugin:http|fetch", { clientConfig: { method: "GET", url: arguments[0], headers: [] } });
          h.invoke("plugin:http|fetch_send", { rid }).catch(() => {});
        })().then(() => done(), (e) => done(String(e)));`, `${srv.origin}/transfer`);
      for (let i = 0; i < 100 && !(srv.seen.includes("/pkg") && srv.seen.includes("/transfer")); i++) await sleep(50);
      assert.ok(srv.seen.includes("/pkg") && srv.seen.includes("/transfer"), srv.seen.join(" "));

      const id = (await exec("xdotool", ["search", "--onlyvisible", "--pid", String(pid), "--name", "^Vorn$"])).out.trim().split("\n")[0];
      assert.ok(id, "the main window is there");
      await exec("xdotool", ["windowfocus", "--sync", id]);
      await exec("xdotool", ["key", "--window", id, "ctrl+q"]);
      for (let i = 0; i < 100 && !status; i++) {
        await sleep(100);
        status = await readFile(path.join(dir, "status"), "utf8").catch(() => "");
      }
      const stderr = await readFile(path.join(dir, "stderr"), "utf8").catch(() => "");
      assert.equal(status.trim(), "0", stderr);
      assert.doesNotMatch(stderr, /Sanitizer|runtime error|terminate called|Segmentation|Aborted/);
    } finally {
      if (!status) process.kill(pid, "SIGKILL");
      await vorn.quit();
    }
  });
});
