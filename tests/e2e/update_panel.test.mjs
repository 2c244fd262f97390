// Updates as the user meets them, in the real executable against a local update server: the
// question at start, About's panel with its download progress, the install and the relaunch as
// the new file; no offer for an equal or older version; a build without update settings says so.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { chmod, copyFile, mkdir, mkdtemp, readFile, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { BINARY, By, exec, newProfile, saveScreenshot, startVorn, waitFor } from "./harness.mjs";
import { updateServer } from "./update-server.mjs";

const QUESTION = {
  kind: "message",
  title: "Update Vorn",
  message: "Vorn 0.5.0 is available. Install it now? Vorn restarts when it's done.",
  buttons: ["Install and restart", "Later"],
};

const requestsOf = async (dir) => (await readFile(path.join(dir, "requests.jsonl"), "utf8").catch(() => ""))
  .trim().split("\n").filter(Boolean).map((l) => JSON.parse(l));

const panel = (driver) => driver.executeScript(`
  const p = document.querySelector(".update-panel");
  const t = (s) => p?.querySelector(s)?.textContent ?? null;
  return p && { head: t(".update-head"), line: t(".update-line"), notes: t(".update-notes"),
    buttons: [...p.querySelectorAll("button")].map((b) => [b.textContent, b.disabled]) };`);

const openAbout = async (driver) => {
  await driver.executeScript(`location.hash = "#/about"`);
  await waitFor(() => driver.executeScript(`return !!document.querySelector(".update-panel")`), "About");
};

describe("About without update settings", () => {
  let vorn;
  after(async () => { await vorn?.quit(); });

  test("names the program, version and processor, says updates are not set up and links the maker's pages", async () => {
    vorn = await startVorn();
    const d = vorn.driver;
    await openAbout(d);
    assert.equal(await d.findElement(By.css(".about-title")).getText(), "Vorn for Linux");
    assert.equal(await d.findElement(By.css(".about-version")).getText(), "Version 0.4.0 · x64");
    await waitFor(async () => (await panel(d)).line === "Updates are not set up in this build of Vorn.", "the not-set-up line");
    assert.deepEqual(await panel(d), { head: "Updates", line: "Updates are not set up in this build of Vorn.", notes: null,
      buttons: [["Check for updates", false]] });
    const links = await d.executeScript(`return [...document.querySelectorAll(".about-links a")].map((a) => [a.textContent, a.getAttribute("href"), a.target])`);
    const site = process.env.VORN_WEB_ORIGIN ?? "https://vornkits.app";
    assert.deepEqual(links, [["Open-source licenses", `${site}/licenses/`, "_blank"], ["Privacy", `${site}/privacy`, "_blank"],
      ["Support", `${site}/support`, "_blank"]]);
    await saveScreenshot(d, "about");
    // A click goes to the default browser through the opener; the page stays.
    await d.findElement(By.linkText("Privacy")).click();
    await waitFor(async () => (await requestsOf(vorn.dialogs)).some((r) => r.kind === "open"), "the opened link");
    assert.deepEqual((await requestsOf(vorn.dialogs)).filter((r) => r.kind === "open"), [{ kind: "open", url: `${site}/privacy` }]);
    assert.equal(await d.executeScript("return location.hash"), "#/about");
  });
});

describe("updates against the local update server", () => {
  let dir, srv, pubkey, secret;
  const sign = async (file) => {
    const r = await exec("minisign", ["-S", "-s", secret, "-m", file, "-x", `${file}.minisig`, "-t", "vorn test"]);
    assert.equal(r.code, 0, r.err);
    return readFile(`${file}.minisig`, "utf8");
  };
  const offer = (version, extra = {}) => srv.files.set("/desktop-app/latest.json", Buffer.from(JSON.stringify({
    version, notes: "  Faster merges.\nA new scan filter.\n", pub_date: "2026-12-01T00:00:00Z",
    platforms: { "linux-x86_64": { url: `${srv.origin}/pkg`, signature: "unused", ...extra } } })));
  // A package that is a script: run as the relaunched program, it writes its arguments to `marker`.
  const packageFor = async (name, marker) => {
    const file = path.join(dir, `${name}.sh`);
    const script = `#!/bin/sh\necho "new version $*" > '${marker}'\n` + "#".repeat(400000) + "\n";
    await writeFile(file, script);
    srv.files.set(`/${name}`, Buffer.from(script));
    return { url: `${srv.origin}/${name}`, signature: await sign(file), script };
  };
  const settingsFile = async (name) => {
    const file = path.join(dir, `${name}.json`);
    await writeFile(file, JSON.stringify({ updateEndpoint: `${srv.origin}/desktop-app/latest.json`, updatePubkey: pubkey, caFile: srv.cert }));
    return file;
  };
  const copyOfVorn = async (name) => {
    const exe = path.join(dir, name, "vorn_desktop");
    await mkdir(path.dirname(exe));
    await copyFile(BINARY, exe);
    await chmod(exe, 0o755);
    return exe;
  };
  const dialogs = async (name, answers) => {
    const folder = path.join(dir, `${name}-dialogs`);
    await mkdir(folder);
    await writeFile(path.join(folder, "answers.json"), JSON.stringify(answers));
    return folder;
  };

  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), "vorn-update-panel-"));
    srv = await updateServer(dir);
    secret = path.join(dir, "key.sec");
    const pub = path.join(dir, "key.pub");
    const made = await exec("minisign", ["-G", "-W", "-p", pub, "-s", secret]);
    assert.equal(made.code, 0, made.err);
    pubkey = (await readFile(pub)).toString("base64");
  });
  after(() => srv?.close());

  test("an equal or older version is no offer: no question, and About says Vorn is up to date", async () => {
    offer("0.4.0");
    const folder = await dialogs("equal", []);
    const vorn = await startVorn({ dialogs: folder, args: [`--test-settings=${await settingsFile("equal")}`] });
    try {
      const d = vorn.driver;
      await openAbout(d);
      await waitFor(async () => (await panel(d)).head === "Vorn is up to date", "up to date");
      const first = await panel(d);
      assert.match(first.line, /^Checked today, .+\.$/);
      assert.equal(first.line, first.line.toLowerCase().replace(/^checked/, "Checked"));
      offer("0.3.9");
      const checks = srv.seen.length;
      await d.findElement(By.xpath(`//button[normalize-space()="Check for updates"]`)).click();
      await waitFor(() => srv.seen.length > checks, "the manual check");
      await waitFor(async () => (await panel(d)).head === "Vorn is up to date", "still up to date");
      assert.deepEqual((await requestsOf(folder)).filter((r) => r.kind === "message"), []);
    } finally {
      await vorn.quit();
    }
  });

  test("'Later' leaves the update on About; Download shows progress, installs, and Restart runs the new file", async () => {
    const marker = path.join(dir, "relaunched-by-hand.txt");
    const pkg = await packageFor("pkg-by-hand", marker);
    srv.paced.set("/pkg-by-hand", { parts: 12, gapMs: 150 });
    offer("0.5.0", { url: pkg.url, signature: pkg.signature });
    const exe = await copyOfVorn("by-hand");
    const folder = await dialogs("later", ["Later"]);
    const vorn = await startVorn({ binary: exe, dialogs: folder, args: [`--test-settings=${await settingsFile("later")}`] });
    try {
      const d = vorn.driver;
      await openAbout(d);
      await waitFor(async () => (await panel(d)).head === "Update available · 0.5.0", "the update on About");
      // Each page load asks once (the session seeding reloads the first one).
      const questions = (await requestsOf(folder)).filter((r) => r.kind === "message");
      assert.ok(questions.length >= 1);
      for (const q of questions) assert.deepEqual(q, QUESTION);
      assert.deepEqual(await panel(d), { head: "Update available · 0.5.0", line: "Download it now; Vorn restarts when you're ready.",
        notes: "What's new: Faster merges.\nA new scan filter.", buttons: [["Download update", false]] });
      await saveScreenshot(d, "about-update-available");

      await d.executeScript(`
        window.__lines = [];
        const p = document.querySelector(".update-panel");
        new MutationObserver(() => {
          const t = p.querySelector(".update-line")?.textContent;
          if (t && window.__lines.at(-1) !== t) window.__lines.push(t);
        }).observe(p, { subtree: true, childList: true, characterData: true });`);
      await d.findElement(By.xpath(`//button[normalize-space()="Download update"]`)).click();
      await waitFor(async () => (await panel(d)).head === "Update ready · 0.5.0", "the installed update", 60000);
      const lines = await d.executeScript("return window.__lines");
      const percents = lines.filter((l) => l.startsWith("Downloading, ")).map((l) => Number(l.match(/^Downloading, (\d+)%$/)[1]));
      assert.ok(percents.some((p) => p > 0 && p < 100), `progress seen: ${lines.join(" | ")}`);
      assert.deepEqual(percents, [...percents].sort((a, b) => a - b), "the percentage only grows");
      assert.equal(lines.at(-1), "Downloaded and installed. Restart to finish.");
      assert.deepEqual((await panel(d)).buttons, [["Restart and update", false]]);
      assert.equal(await readFile(exe, "utf8"), pkg.script, "the new file is installed in place");
      await saveScreenshot(d, "about-update-ready");

      // The click's answer may never come: the program is gone by then.
      const restart = await d.findElement(By.xpath(`//button[normalize-space()="Restart and update"]`));
      await restart.click().catch(() => {});
      const text = await waitFor(() => readFile(marker, "utf8").catch(() => ""), "the relaunched new file");
      assert.match(text, /^new version .*--automation/);
    } finally {
      await vorn.quit();
    }
  });

  test("'Install and restart' at start downloads, installs and relaunches as the new file", async () => {
    const marker = path.join(dir, "relaunched-at-start.txt");
    const pkg = await packageFor("pkg-at-start", marker);
    offer("0.5.0", { url: pkg.url, signature: pkg.signature });
    const exe = await copyOfVorn("at-start");
    const folder = await dialogs("install", ["Install and restart"]);
    const profile = await newProfile();
    // No automation: the program runs as a user starts it, and nothing else reloads its page.
    const args = [`--test-dialogs=${folder}`, `--test-settings=${await settingsFile("install")}`];
    const child = spawn(exe, args, {
      env: { ...process.env, XDG_DATA_HOME: path.join(profile, "data"), XDG_CACHE_HOME: path.join(profile, "cache") },
      stdio: "ignore",
    });
    try {
      const text = await waitFor(() => readFile(marker, "utf8").catch(() => ""), "the relaunched new file", 60000);
      assert.equal(text.trim(), `new version ${args.join(" ")}`);
      assert.deepEqual((await requestsOf(folder)).filter((r) => r.kind === "message"), [QUESTION]);
      assert.equal(await readFile(exe, "utf8"), pkg.script);
    } finally {
      if (child.exitCode === null) child.kill("SIGKILL");
    }
  });
});
