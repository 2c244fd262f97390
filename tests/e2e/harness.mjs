// Shared pieces of the end-to-end tests: start Vorn under WebKitWebDriver, run it directly,
// find free ports, keep screenshots as build artefacts.
import { spawn } from "node:child_process";
import { mkdir, mkdtemp, readdir, readFile, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { afterEach, beforeEach } from "node:test";

import { linesAfter, recordTasks, SessionTasks } from "./kernel-log.mjs";

const require = createRequire(new URL("../../web/package.json", import.meta.url));
export const webdriver = require("selenium-webdriver");
export const { By, Key, until } = webdriver;

export const BINARY = process.env.VORN_BINARY;
export const ARTIFACTS = process.env.VORN_E2E_ARTIFACTS ?? path.join(os.tmpdir(), "vorn-e2e-artifacts");
export const APP_URL = "vorn://localhost/";

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** Waits until something listens on `port` of this machine. */
export async function waitForPort(port, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const ok = await new Promise((resolve) => {
      const socket = net.connect(port, "127.0.0.1", () => { socket.end(); resolve(true); });
      socket.on("error", () => resolve(false));
    });
    if (ok) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`nothing listens on port ${port}`);
}

/** A fresh profile (local storage and caches); pass it to startVorn again to "restart". */
export async function newProfile() {
  return mkdtemp(path.join(os.tmpdir(), "vorn-profile-"));
}

function profileEnv(profile) {
  return {
    ...process.env,
    XDG_DATA_HOME: path.join(profile, "data"),
    XDG_CACHE_HOME: path.join(profile, "cache"),
  };
}

// Tests never reach the real services: unless a test names them, the account and conversion
// services point at a closed local port.
const CLOSED_SERVICE = "https://127.0.0.1:9";

async function withServiceSettings(dir, args) {
  const at = args.findIndex((a) => a.startsWith("--test-settings="));
  const given = at >= 0 ? JSON.parse(await readFile(args[at].slice(16), "utf8")) : {};
  if (given.serviceOrigin && given.converterOrigin) return args;
  const file = path.join(dir, "service-settings.json");
  await writeFile(file, JSON.stringify({ serviceOrigin: CLOSED_SERVICE, converterOrigin: CLOSED_SERVICE, ...given }));
  const rest = args.filter((_, i) => i !== at);
  return [...rest, `--test-settings=${file}`];
}

export const SESSION_KEY = "vorn_desktop_state_v1";

// A signed-in session as an earlier start left it, on a profile's first start only; the
// interface moves the token into the credential store when it starts again.
async function seedSession(driver, profile) {
  const marker = path.join(profile, "session-seeded");
  if (await readFile(marker).then(() => true, () => false)) return;
  await writeFile(marker, "");
  await driver.executeScript(`
    localStorage.setItem(arguments[0], JSON.stringify({ token: "e2e-session", email: "e2e@example.com",
      deviceId: "dev-" + "0".repeat(32), me: {}, lastSyncAt: 1 }));
    location.reload();`, SESSION_KEY);
  await driver.wait(async () => driver.executeScript(`return !!document.querySelector(".app-shell")`).catch(() => false), 45000);
  await waitForInterface(driver, 45000);
}

/**
 * Starts the real executable under WebKitWebDriver and waits for the interface.
 * Options: profile (directory from newProfile), args (extra command-line arguments),
 * env (extra environment for the host), signedIn (default true: start with a session, so
 * that the application shell shows rather than the sign-in screens).
 */
export async function startVorn({ profile, args = [], env = {}, dialogs, realDialogs = false, binary = BINARY, signedIn = true } = {}) {
  const dir = profile ?? (await newProfile());
  args = await withServiceSettings(dir, args);
  // Dialogs and the opener answer from a script, so no test waits on a person or starts a
  // browser. `dialogs` is that script's folder (answers.json, requests.jsonl). `realDialogs`
  // keeps GTK's own, for the one test that drives them with the keyboard.
  const dialogDir = dialogs ?? path.join(dir, "dialogs");
  await mkdir(dialogDir, { recursive: true });
  if (!dialogs) await writeFile(path.join(dialogDir, "answers.json"), "[]");
  const port = await freePort();
  // Its own process group, so that stopping it also stops the executable it started.
  const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env: { ...profileEnv(dir), ...env },
    stdio: ["ignore", "ignore", "pipe"],
    detached: true,
  });
  let driverLog = "";
  const output = watchHostOutput(path.basename(dir));
  const stopWatching = watchTasks(driverProcess.pid);
  driverProcess.stderr.on("data", (d) => { driverLog += d; output.add(String(d)); });
  const signalGroup = (signal) => {
    try { process.kill(-driverProcess.pid, signal); return true; } catch { return false; }
  };
  // The executable gets a moment to end by itself (its stores are written on the way out);
  // whatever is left of the group after that is killed.
  const stopDriver = async (graceMs = 0) => {
    driverProcess.kill();
    for (const end = Date.now() + graceMs; Date.now() < end && signalGroup(0);) await new Promise((r) => setTimeout(r, 50));
    signalGroup("SIGKILL");
  };
  await waitForPort(port);
  const capabilities = {
    browserName: "Vorn",
    "webkitgtk:browserOptions": { binary, args: ["--automation", ...(realDialogs ? [] : [`--test-dialogs=${dialogDir}`]), ...args] },
  };
  let driver;
  try {
    driver = await new webdriver.Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities(capabilities)
      .build();
  } catch (e) {
    await stopDriver();
    stopWatching();
    output.ended();
    throw new Error(`could not start a session: ${e.message}\n${driverLog}`);
  }
  // A session whose page crashed can leave the driver's quit unanswered; the run must still end.
  const quitSession = async () => {
    // The timer is cleared once the quit is answered: a pending one keeps the test file's
    // process alive for the rest of its ten seconds.
    let timer;
    await Promise.race([driver.quit().catch(() => {}), new Promise((r) => { timer = setTimeout(r, 10000); })]);
    clearTimeout(timer);
    await stopDriver(5000);
    stopWatching();
  };
  try {
    // A loaded machine can take a while to draw the first page; a start that never comes must
    // still end the test rather than leave the driver holding the run open.
    await waitForInterface(driver, 45000);
    if (signedIn) await seedSession(driver, dir);
  } catch (e) {
    await quitSession();
    throw e;
  }
  return {
    driver,
    profile: dir,
    dialogs: dialogDir,
    driverPid: driverProcess.pid,
    async quit() {
      await quitSession();
      output.ended();
      // What the executable wrote (a sanitizer's report, a crash) is kept, and shown when it
      // says something went wrong.
      if (!driverLog) return;
      await mkdir(ARTIFACTS, { recursive: true });
      await writeFile(path.join(ARTIFACTS, `host-${path.basename(dir)}.log`), driverLog);
      if (/AddressSanitizer|runtime error:|LeakSanitizer|CRITICAL|crashed/.test(driverLog)) {
        process.stderr.write(`--- the executable's output ---\n${driverLog.slice(-8000)}\n`);
      }
    },
  };
}

/** Waits until the entry page of the program's origin has loaded and the interface is drawn. */
export async function waitForInterface(driver, timeoutMs = 15000) {
  await driver.wait(async () => {
    const url = await driver.getCurrentUrl();
    if (!url.startsWith(APP_URL)) return false;
    return driver.executeScript(
      `return document.readyState === "complete" && (document.getElementById("root")?.childElementCount ?? 0) > 0`);
  }, timeoutMs);
}

/**
 * Reloads the page (after `script`, run in the page first) and waits for the new document's
 * interface; waiting on the old document, which is still there for a moment, would race.
 */
export async function reloadInterface(driver, script = "", ...args) {
  await driver.executeScript(`window.__vornStale = true; ${script}; location.reload();`, ...args);
  await driver.wait(() => driver.executeScript(`return !window.__vornStale`).catch(() => false), 15000);
  await waitForInterface(driver);
}

/** Runs the executable directly (no automation); resolves with its status and output. */
export function runDirect({ args = [], env = process.env, untilReady, timeoutMs = 20000 } = {}) {
  const child = spawn(BINARY, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  let stdout = "";
  let stderr = "";
  child.stdout.on("data", (d) => { stdout += d; });
  child.stderr.on("data", (d) => { stderr += d; });
  const exited = new Promise((resolve) => {
    const timer = setTimeout(() => child.kill("SIGKILL"), timeoutMs);
    child.on("exit", (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stdout, stderr });
    });
  });
  return { child, exited, untilReady };
}

/** The processes whose parent is `pid`, as {pid, name} (the name as the kernel keeps it, cut at 15 characters). */
export async function childProcesses(pid) {
  const found = [];
  for (const entry of await readdir("/proc").catch(() => [])) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await readFile(`/proc/${entry}/stat`, "utf8").catch(() => "");
    // pid (name) state ppid …: the name may hold spaces and parentheses, so split at the last ")".
    const close = stat.lastIndexOf(")");
    if (close < 0) continue;
    const ppid = Number(stat.slice(close + 2).split(" ")[1]);
    if (ppid === pid) found.push({ pid: Number(entry), name: stat.slice(stat.indexOf("(") + 1, close) });
  }
  return found;
}

/** The executable a session runs (the driver's child). */
export async function hostProcess(vorn) {
  const host = (await childProcesses(vorn.driverPid)).find((p) => p.name === "vorn_desktop");
  if (!host) throw new Error("the executable is not running under the driver");
  return host.pid;
}

/**
 * Runs a command to its end; resolves with its status and all of its output (once its output has
 * closed: at its exit some of it may still be unread). A command that cannot start resolves with
 * a code of null and the reason.
 */
export function exec(command, args, options = {}) {
  return new Promise((resolve) => {
    const child = spawn(command, args, { stdio: ["ignore", "pipe", "pipe"], ...options });
    let out = "";
    let err = "";
    child.stdout.on("data", (d) => { out += d; });
    child.stderr.on("data", (d) => { err += d; });
    child.on("error", (e) => { err += e.message; });
    child.on("close", (code) => resolve({ code, out, err }));
  });
}

export async function saveScreenshot(driver, name) {
  await mkdir(ARTIFACTS, { recursive: true });
  const file = path.join(ARTIFACTS, `${name}.png`);
  // The screenshot is the last frame the compositor made: let the page's latest change reach
  // one first, or a state that came a few milliseconds ago is missing from the picture.
  await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 100)));`).catch(() => {});
  await writeFile(file, Buffer.from(await driver.takeScreenshot(), "base64"));
  return file;
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Sets the page's location hash and waits until the page has drawn two frames since it changed. */
export function goTo(driver, hash) {
  return driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    const drawn = () => requestAnimationFrame(() => requestAnimationFrame(() => done()));
    if (location.hash === arguments[0]) return drawn();
    addEventListener("hashchange", drawn, { once: true });
    location.hash = arguments[0];`, hash);
}

// The finished files of a folder: a save in progress is a hidden temporary file until its rename.
export async function savedFiles(folder) {
  return (await readdir(folder)).filter((name) => !name.startsWith(".vorn-save-")).sort();
}

// ---- steps on a tool page, shared by the tools' end-to-end files ----------------------------

/** The tool widget's state (idle, ready, working, done, error), or null off a tool page. */
export function widgetState(driver) {
  return driver.executeScript(`return document.querySelector(".tool-widget")?.dataset.state ?? null`);
}

export function waitWidgetState(driver, state, timeoutMs) {
  return waitFor(async () => (await widgetState(driver)) === state, `state ${state}`, timeoutMs);
}

// Where each press and click lands, so that a run that never starts says what was hit instead.
const WATCH_CLICKS = `if (window.__clicks) return; window.__clicks = [];
  const describe = (e) => { const t = e.target; return { type: e.type, x: e.clientX, y: e.clientY,
    target: t.tagName.toLowerCase() + (t.className && typeof t.className === "string" ? "." + t.className.trim().split(/\\s+/).join(".") : "") +
      (t.getAttribute?.("aria-label") ? "[" + t.getAttribute("aria-label") + "]" : ""),
    runButton: (() => { const r = document.querySelector(".run-button")?.getBoundingClientRect(); return r && [r.left, r.top, r.width, r.height].map(Math.round); })() }; };
  for (const type of ["mousedown", "click"]) document.addEventListener(type, (e) => window.__clicks.push(describe(e)), true);`;

/**
 * Presses the run button, once enabled and still, and waits for the run's end (done or error), which it gives. A button
 * that never becomes enabled, or a run that never ends, fails with the widget's state, the
 * blocking line, where the pointer landed and a screenshot named after `what`.
 */
export async function pressRun(driver, what, timeoutMs = 60000) {
  await driver.executeScript(WATCH_CLICKS);
  // A button still moving (an editor or a preview settling above it) could lose the click.
  let last = null;
  let still = 0;
  await stalledSays(driver, `unready-${what}`, () => waitFor(async () => {
    const rect = JSON.stringify(await driver.executeScript(`const b = document.querySelector(".run-button");
      const r = b && !b.disabled ? b.getBoundingClientRect() : null;
      return r ? [r.left, r.top, r.width, r.height] : null`));
    still = rect === last ? still + 1 : 0;
    last = rect;
    return rect !== "null" && still >= 3;
  }, "an enabled run button that stands still", 60000));
  await driver.findElement(webdriver.By.css(".run-button")).click();
  return stalledSays(driver, `stalled-${what}`, () => waitFor(async () => {
    const state = await widgetState(driver);
    return ["done", "error"].includes(state) && state;
  }, "the run's end", timeoutMs));
}

// Gives what `wait` gives; when it fails, adds what the tool page shows to its failure and keeps
// a screenshot named `shot`.
async function stalledSays(driver, shot, wait) {
  try {
    return await wait();
  } catch (failure) {
    await saveScreenshot(driver, shot).catch(() => {});
    const seen = await driver.executeScript(`const b = document.querySelector(".run-button");
      const r = b?.getBoundingClientRect();
      return [document.querySelector(".tool-widget")?.dataset.state ?? null,
        document.querySelector(".run-blocked")?.textContent.trim() ?? null,
        b ? (b.disabled ? "disabled" : "enabled") + " at " + JSON.stringify([r.left, r.top, r.width, r.height].map(Math.round)) : "missing",
        (window.__clicks ?? []).slice(-4)]`).catch((e) => [null, null, null, `the page did not answer: ${e.message}`]);
    const [state, blocked, button, clicks] = seen;
    throw new Error(`${failure.message}: the widget is ${state}, blocked by ${JSON.stringify(blocked)}, the run button ${button}; ` +
      `the pointer landed on ${JSON.stringify(clicks)}; screenshot ${shot}.png`);
  }
}

/** Sets what the scripted dialogs answer next, in order. */
export function answerDialogs(vorn, answers) {
  return writeFile(path.join(vorn.dialogs, "answers.json"), JSON.stringify(answers));
}

/** Clicks the first element matching `css` whose text is exactly `text`. */
/** Clicks the element matching `css` whose text is `text`, waiting for it to be drawn. */
export async function clickByText(driver, css, text, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    for (const e of await driver.findElements(webdriver.By.css(css))) {
      // An element the page redraws between the find and the read is simply looked up again.
      const label = await e.getText().catch(() => null);
      if (label?.trim() === text) return e.click();
    }
    if (Date.now() > deadline) throw new Error(`nothing matches ${css} "${text}"`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/**
 * Saves a run's results into `folder` (made here) through the save flow: one result through the
 * save dialog, several through the folder dialog. Gives {name: path} of what was written.
 */
export async function saveAllResults(vorn, folder, count) {
  const driver = vorn.driver;
  await mkdir(folder);
  if (count === 1) {
    const name = await driver.executeScript(`return document.querySelector(".download-row-name")?.textContent.trim()`);
    await answerDialogs(vorn, [path.join(folder, name)]);
    await clickByText(driver, ".results-actions button", "Download");
  } else {
    await answerDialogs(vorn, [folder]);
    await clickByText(driver, ".results-actions button", "Download all");
  }
  // A saved file is named only once it is whole.
  await waitFor(async () => (await savedFiles(folder)).length === count, `${count} saved files`);
  return Object.fromEntries((await savedFiles(folder)).map((n) => [n, path.join(folder, n)]));
}

// Polls until `fn` gives a truthy value. The limit is generous: under a loaded CI machine a
// save or a conversion can take many times its usual time, and a passing test never waits it out.
export async function waitFor(fn, what, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    // A page between documents may refuse a script for a moment: that counts as "not yet".
    const v = await Promise.resolve().then(fn).catch(() => false);
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

/**
 * Gives what `read` gives once it stands still: the same on three polls in a row (a layout that
 * follows a scroll, a zoom or a run of key presses over a few frames).
 */
export async function settled(read, what, timeoutMs = 30000) {
  let last;
  let same = 0;
  let value;
  await waitFor(async () => {
    value = await read();
    const now = JSON.stringify(value);
    same = now === last ? same + 1 : 0;
    last = now;
    return same >= 2;
  }, `${what} to stand still`, timeoutMs);
  return value;
}

/** Calls a host command from the page; resolves with {ok, value} or {ok: false, error}. */
export function hostCall(driver, command, args) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    window.__VORN_HOST__.invoke(arguments[0], arguments[1]).then(
      (value) => done({ ok: true, value: value instanceof Uint8Array ? Array.from(value) : value }),
      (error) => done({ ok: false, error: String(error) }));
  `, command, args ?? {});
}

/** Calls a host command with raw bytes and headers from the page. */
export function hostCallBytes(driver, command, bytes, headers) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    window.__VORN_HOST__.invokeBytes(arguments[0], new Uint8Array(arguments[1]), arguments[2]).then(
      (value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));
  `, command, bytes, headers);
}

export async function xdotool(...args) {
  const r = await exec("xdotool", args.map(String));
  if (r.code !== 0) throw new Error(`xdotool ${args.join(" ")}: ${r.err}`);
  return r.out;
}

/** A window's position and size as the X server reports it. */
export async function windowGeometry(windowId) {
  const out = await xdotool("getwindowgeometry", "--shell", windowId);
  const value = (key) => Number(out.match(new RegExp(`^${key}=(\\d+)`, "m"))[1]);
  return { x: value("X"), y: value("Y"), width: value("WIDTH"), height: value("HEIGHT") };
}

const childrenOf = async (pid) => {
  const tasks = await readdir(`/proc/${pid}/task`).catch(() => []);
  const all = [];
  for (const t of tasks) {
    const text = await readFile(`/proc/${pid}/task/${t}/children`, "utf8").catch(() => "");
    all.push(...text.trim().split(/\s+/).filter(Boolean).map(Number));
  }
  return all;
};
const commOf = async (pid) => (await readFile(`/proc/${pid}/comm`, "utf8").catch(() => "")).trim();

// The host process: the web driver's child of that name.
export async function hostPid(driverPid) {
  for (const pid of await childrenOf(driverPid)) {
    if ((await commOf(pid)) === "vorn_desktop") return pid;
  }
  throw new Error("the host process was not found");
}

/** The host's web and network processes, by name, wherever they sit below it. */
export async function webKitPids(host) {
  const found = {};
  const walk = async (pid) => {
    for (const child of await childrenOf(pid)) {
      const comm = await commOf(child);
      if (comm.startsWith("WebKitWebProces")) found.web = child;
      if (comm.startsWith("WebKitNetworkPr")) found.network = child;
      await walk(child);
    }
  };
  await walk(host);
  return found;
}

const statusKiB = async (pid, key) =>
  Number((await readFile(`/proc/${pid}/status`, "utf8")).match(new RegExp(`^${key}:\\s+(\\d+) kB`, "m"))[1]);

// How far resident memory rises above its present level while `run` runs, for one process or
// each of a list: the peak is reset first ("5" to clear_refs), then read.
export async function growthMiB(pids, run) {
  const list = Array.isArray(pids) ? pids : [pids];
  const base = [];
  for (const pid of list) {
    await writeFile(`/proc/${pid}/clear_refs`, "5");
    base.push(await statusKiB(pid, "VmRSS"));
  }
  await run();
  const grown = [];
  for (const [i, pid] of list.entries()) grown.push(((await statusKiB(pid, "VmHWM")) - base[i]) / 1024);
  return Array.isArray(pids) ? grown : grown[0];
}

// ---- a web process that ends during a test ---------------------------------------------------
// The host writes on stderr when the page's process ends, and the kernel logs the signal of a
// crash. Both are printed as they come, with the test that was running, and a failed test prints
// the host's output: a crash shows as one, not as a lost WebDriver session or a time-out.
const WEB_PROCESS_END = /^vorn: the page's process .*$/gm;
// The machine's kernel log is shared: only the lines of this file's own processes and their
// threads count, which are looked up while they run (a crashed one is gone by the time its line
// is read).
const sessionTasks = new SessionTasks();
const hostOutputs = new Set();
let runningTest = null;
let testNumber = 0;
let kernelSince = null;
let webProcessEnds = [];

/** Keeps `sessionTasks` up to date with the processes and threads below `pid` until stopped. */
function watchTasks(pid) {
  let busy = false;
  const look = async () => {
    if (busy) return;
    busy = true;
    await recordTasks(sessionTasks, pid).catch(() => {});
    busy = false;
  };
  void look();
  const timer = setInterval(look, 200);
  timer.unref();
  return () => clearInterval(timer);
}

/** The kernel's crash lines of this file's processes since the last call (none where it cannot be read). */
async function kernelFaults() {
  const { code, out } = await exec("dmesg", []);
  if (code !== 0) return [];
  const { lines, last } = linesAfter(out, kernelSince);
  kernelSince = last;
  return lines.flatMap((line) => {
    const owner = sessionTasks.owner(line);
    return owner ? [`${line} (in ${owner})`] : [];
  });
}
await kernelFaults();

function watchHostOutput(name) {
  const host = { name, text: "", scanned: 0, endedAt: null };
  hostOutputs.add(host);
  return {
    add(chunk) {
      host.text += chunk;
      const complete = host.text.lastIndexOf("\n") + 1;
      const fresh = host.text.slice(host.scanned, complete);
      host.scanned = Math.max(host.scanned, complete);
      for (const [line] of fresh.matchAll(WEB_PROCESS_END)) void reportWebProcessEnd(line);
    },
    ended() { host.endedAt = testNumber; },
  };
}

async function reportWebProcessEnd(line) {
  const during = runningTest ? `during "${runningTest}"` : "outside a test (while starting, or in a hook)";
  const kernel = await kernelFaults();
  webProcessEnds.push({ line, kernel });
  process.stderr.write(`vorn e2e: the web process ended ${during}: ${line}\n` +
    kernel.map((k) => `vorn e2e:   kernel: ${k}\n`).join(""));
}

beforeEach((t) => {
  testNumber += 1;
  runningTest = t.fullName;
  webProcessEnds = [];
});

afterEach(async (t) => {
  const ends = webProcessEnds;
  for (const { line, kernel } of ends) t.diagnostic(`the web process ended during this test: ${line}${kernel.map((k) => `; kernel: ${k}`).join("")}`);
  if (!t.passed) {
    let report = `--- "${t.fullName}" failed`;
    if (ends.length) report += ` after the web process ended (${ends.map((e) => e.line).join("; ")}): that is the fault, whatever step the failure names`;
    report += " ---\n";
    for (const line of await kernelFaults()) report += `kernel: ${line}\n`;
    for (const host of hostOutputs) {
      if (host.endedAt !== null && host.endedAt < testNumber) continue;
      report += `--- the host's output (${host.name}), last lines ---\n${host.text.slice(-6000)}\n`;
    }
    process.stderr.write(report);
  }
  runningTest = null;
});
