// When the web process that shows the interface ends, the window comes back by itself once,
// saying so; if it ends again soon after, the user is asked instead of the window reloading in
// a loop. The driver's session ends with the web process, so the window is watched from
// outside: the host's trace, its processes and the display.
import assert from "node:assert/strict";
import { mkdir, readFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { ARTIFACTS, childProcesses, exec, hostProcess, newProfile, sleep, startVorn, waitFor, xdotool } from "./harness.mjs";

const RELOADED = "page reloaded after its process ended";
const ASKED = "asked whether to reload the page";
const DIALOG = "The window stopped";

async function webProcess(hostPid) {
  const found = (await childProcesses(hostPid)).filter((p) => p.name.startsWith("WebKitWebProces"));
  return found.length === 1 ? found[0].pid : undefined;
}

async function killWebProcess(hostPid) {
  const pid = await waitFor(() => webProcess(hostPid), "the one web process");
  process.kill(pid, "SIGKILL");
  await waitFor(async () => (await webProcess(hostPid)) !== pid, "the web process gone");
}

const dialogs = async () =>
  (await exec("xdotool", ["search", "--onlyvisible", "--name", `^${DIALOG}$`])).out.trim().split("\n").filter(Boolean);

// The notice's amber text in the band above the screen's heading, on the whole display (the
// main window sits at its top left).
async function noticeShown(name) {
  await mkdir(ARTIFACTS, { recursive: true });
  const file = path.join(ARTIFACTS, `${name}.png`);
  await exec("import", ["-window", "root", file]);
  const { out } = await exec("convert", [file, "-crop", "1000x60+250+10", "+repage", "-fuzz", "12%",
    "-fill", "black", "+opaque", "#fbbf24", "-fill", "white", "-opaque", "#fbbf24", "-format", "%[fx:mean*w*h]", "info:"]);
  return Number(out) > 200;
}

describe("a dead web process", () => {
  let vorn;
  let host;
  let trace;
  const steps = async () => (await readFile(trace, "utf8").catch(() => "")).split("\n").map((l) => l.replace(/^\d+ /, ""));
  const count = async (step) => (await steps()).filter((s) => s === step).length;
  // The interface has loaded again after the latest reload: its first bridge call came after it.
  const loadedAgain = async () => {
    const all = await steps();
    const last = all.lastIndexOf(RELOADED);
    return last >= 0 && all.slice(last).includes("ipc asked session_get");
  };

  before(async () => {
    const profile = await newProfile();
    trace = path.join(profile, "trace.log");
    vorn = await startVorn({ profile, env: { VORN_STARTUP_TRACE: trace } });
    host = await hostProcess(vorn);
  });
  after(async () => { await vorn?.quit(); });

  test("is replaced once with a notice, then the user is asked within a minute", async () => {
    assert.equal(await noticeShown("web-process-before"), false, "no notice on a plain start");

    await killWebProcess(host);
    await waitFor(loadedAgain, "the interface to load again", 45000);
    await waitFor(() => webProcess(host), "a new web process");
    await waitFor(() => noticeShown("web-process-reloaded"), "the notice that the window was reloaded", 20000);
    assert.deepEqual(await dialogs(), []);

    // Ended again within the minute: no reload by itself, a native message instead.
    await killWebProcess(host);
    const [dialog] = await waitFor(async () => { const ids = await dialogs(); return ids.length ? ids : undefined; },
      "the message asking to reload");
    await sleep(1500);
    assert.equal(await count(RELOADED), 1, "nothing was reloaded before the answer");
    assert.equal(await count(ASKED), 1);
    assert.equal(await webProcess(host), undefined);

    await xdotool("windowfocus", "--sync", dialog);
    await sleep(300);
    await xdotool("key", "Return");
    await waitFor(async () => (await count(RELOADED)) === 2 && (await loadedAgain()), "the interface after Reload", 45000);
    await waitFor(() => noticeShown("web-process-reloaded-by-user"), "the notice after Reload", 20000);
    assert.deepEqual(await dialogs(), []);
  });
});
