// Start-up benchmark: launches Vorn through WebKitWebDriver and times it to a usable sidebar,
// against a bare WebKitGTK window loading a trivial page, launched the same way in the same run.
// Launches alternate; the medians and their ratio are printed, with where Vorn's time goes.
// usage: node bench/startup.mjs (bench/startup.sh sets up the display and the session bus)
import { spawn } from "node:child_process";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import net from "node:net";
import os from "node:os";
import path from "node:path";

const require = createRequire(new URL("../web/package.json", import.meta.url));
const webdriver = require("selenium-webdriver");

const VORN = process.env.VORN_BINARY;
const BARE = process.env.VORN_BARE_WEBVIEW;
const ROUNDS = Number(process.env.VORN_BENCH_ROUNDS ?? 9);
const POLL_MS = 4;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForPort(port) {
  for (;;) {
    const ok = await new Promise((resolve) => {
      const socket = net.connect(port, "127.0.0.1", () => { socket.end(); resolve(true); });
      socket.on("error", () => resolve(false));
    });
    if (ok) return;
    await sleep(20);
  }
}

// Page-side facts of the start, relative to the page's time origin: navigation timing, paint
// timing and the interface's own marks (modules evaluated, restore settled, shell drawn).
const PAGE_FACTS = `
  const nav = performance.getEntriesByType("navigation")[0];
  const paint = Object.fromEntries(performance.getEntriesByType("paint").map((p) => [p.name, p.startTime]));
  const marks = Object.fromEntries(performance.getEntriesByType("mark").map((m) => [m.name, m.startTime]));
  return { origin: performance.timeOrigin, domContentLoaded: nav?.domContentLoadedEventEnd,
    fcp: paint["first-contentful-paint"], marks };`;

// A signed-in session as an earlier start leaves it (the harness seeds the same), so that the
// application shell with its sidebar is what the start shows; the token moves into the
// credential store on the next start, as it does for a user.
const SEED_SESSION = `
  localStorage.setItem("vorn_desktop_state_v1", JSON.stringify({ token: "bench-session",
    email: "bench@example.com", deviceId: "dev-" + "0".repeat(32), me: {}, lastSyncAt: 1 }));
  location.reload();`;

// The account and conversion services point at a closed local port: the benchmark reaches no
// real service.
const CLOSED_SERVICE = "https://127.0.0.1:9";

// Host steps from VORN_STARTUP_TRACE, in ms from the launch request; the first of each label.
async function hostSteps(file, t0) {
  const text = await readFile(file, "utf8").catch(() => "");
  const steps = {};
  const assets = [];
  for (const line of text.split("\n")) {
    const m = /^(\d+) (.*)$/.exec(line);
    if (!m) continue;
    const at = Number(m[1]) / 1000 - t0;
    const label = m[2];
    if (!(label in steps)) steps[label] = at;
    if (label.startsWith("asset served ")) assets.push(at);
    if (label.startsWith("asset ") || label.startsWith("ipc ")) steps[label] = steps[label] ?? at;
  }
  if (assets.length) {
    steps["first asset served"] = assets[0];
    steps["assets served"] = assets.length;
  }
  return steps;
}

// A session_get round trip once the page is up (the first one, before the first render, is cold).
const WARM_SESSION_GET = `
  const done = arguments[arguments.length - 1];
  const t0 = performance.now();
  window.__VORN_HOST__.invoke("session_get").then(() => done(performance.now() - t0), () => done(null));`;

const PROGRAMS = {
  vorn: {
    caps: (profile) => ({ browserName: "Vorn", "webkitgtk:browserOptions": { binary: VORN,
      args: ["--automation", `--test-settings=${path.join(profile, "service-settings.json")}`] } }),
    ready: `return document.querySelectorAll(".tool-row[data-tool]").length === 34 &&
      !!document.querySelector(".tool-row[data-tool]").offsetParent`,
  },
  bare: {
    caps: () => ({ browserName: "Bare", "webkitgtk:browserOptions": { binary: BARE, args: ["--automation"] } }),
    ready: `return !!document.getElementById("ready")`,
  },
};

async function launch(name, profile, { seed = false } = {}) {
  const program = PROGRAMS[name];
  const port = await freePort();
  const trace = path.join(profile, "startup-trace.log");
  await rm(trace, { force: true });
  const env = { ...process.env, XDG_DATA_HOME: path.join(profile, "data"), XDG_CACHE_HOME: path.join(profile, "cache"),
    VORN_STARTUP_TRACE: trace };
  const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], { env, stdio: "ignore" });
  await waitForPort(port);
  const t0 = Date.now();
  const driver = await new webdriver.Builder().usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities(program.caps(profile)).build();
  const session = Date.now() - t0;
  let facts = null;
  try {
    if (seed) {
      while (!(await driver.executeScript(`return document.readyState === "complete" &&
        (document.getElementById("root")?.childElementCount ?? 0) > 0`).catch(() => false))) await sleep(20);
      await driver.executeScript(SEED_SESSION);
      await sleep(200);
    }
    while (!(await driver.executeScript(program.ready).catch(() => false))) await sleep(POLL_MS);
    const total = Date.now() - t0;
    const f = await driver.executeScript(PAGE_FACTS);
    const start = f.origin - t0;
    const at = (x) => (typeof x === "number" && x > 0 ? start + x : undefined);
    facts = { session, pageStart: start, domContentLoaded: at(f.domContentLoaded), fcp: at(f.fcp) };
    for (const [mark, time] of Object.entries(f.marks ?? {})) facts[mark] = at(time);
    facts.host = await hostSteps(trace, t0);
    if (name === "vorn") {
      facts.warmSessionGet = await driver.executeAsyncScript(WARM_SESSION_GET);
      // The same page again in a host that is up: what remains of DOMContentLoaded to first paint
      // is the interface's own work, without the host's cold start of the session lookup.
      await driver.executeScript("location.reload()");
      await sleep(50);
      while (!(await driver.executeScript(program.ready).catch(() => false))) await sleep(POLL_MS);
      const again = await driver.executeScript(PAGE_FACTS);
      if (again.fcp > 0 && again.domContentLoaded > 0) facts.reloadDclToFcp = again.fcp - again.domContentLoaded;
    }
    return { total, facts };
  } finally {
    await driver.quit().catch(() => {});
    driverProcess.kill();
    await sleep(200);
  }
}

if (!VORN || !BARE) {
  console.error("VORN_BINARY and VORN_BARE_WEBVIEW must name the two programs");
  process.exit(2);
}

const profiles = { vorn: await mkdtemp(path.join(os.tmpdir(), "vorn-bench-")), bare: await mkdtemp(path.join(os.tmpdir(), "bare-bench-")) };
await writeFile(path.join(profiles.vorn, "service-settings.json"),
  JSON.stringify({ serviceOrigin: CLOSED_SERVICE, converterOrigin: CLOSED_SERVICE }));
// One launch each to warm the disk cache and create the profiles (Vorn's with its session);
// not counted.
for (const name of ["vorn", "bare"]) await launch(name, profiles[name], { seed: name === "vorn" });

const times = { vorn: [], bare: [] };
const facts = { vorn: [], bare: [] };
for (let round = 0; round < ROUNDS; round++) {
  const order = round % 2 ? ["bare", "vorn"] : ["vorn", "bare"];
  for (const name of order) {
    const r = await launch(name, profiles[name]);
    times[name].push(r.total);
    facts[name].push(r.facts);
  }
}

const m = { vorn: median(times.vorn), bare: median(times.bare) };
const part = (name, key) => {
  const xs = facts[name].map((f) => f[key]).filter((x) => typeof x === "number");
  return xs.length ? Math.round(median(xs) * 10) / 10 : "n/a";
};
console.log(`launches: ${ROUNDS} each, alternated (after one warm-up each)`);
console.log(`vorn to a usable sidebar: median ${m.vorn} ms  [${times.vorn.join(", ")}]`);
console.log(`bare WebKitGTK window:    median ${m.bare} ms  [${times.bare.join(", ")}]`);
console.log(`ratio: ${(m.vorn / m.bare).toFixed(2)}x`);
console.log("medians from the launch request (ms):");
for (const name of ["vorn", "bare"]) {
  console.log(`  ${name}: session created ${part(name, "session")}, page start ${part(name, "pageStart")},` +
    ` DOMContentLoaded ${part(name, "domContentLoaded")}, first contentful paint ${part(name, "fcp")},` +
    ` ready ${m[name]}`);
}
console.log(`  vorn: a warm session_get round trip ${part("vorn", "warmSessionGet")} ms; after a reload,` +
  ` DOMContentLoaded to first paint ${part("vorn", "reloadDclToFcp")} ms`);
const markNames = [...new Set(facts.vorn.flatMap((f) => Object.keys(f).filter((k) => k.includes(":"))))];
markNames.sort((a, b) => part("vorn", a) - part("vorn", b));
console.log(`  vorn marks: ${markNames.map((k) => `${k.replace(/^vorn:/, "")} ${part("vorn", k)}`).join(", ")}`);

// The host's steps (VORN_STARTUP_TRACE), medians in ms from the launch request.
const HOST_STEPS = ["run", "context built", "gtk ready", "services ready", "window start", "web view created",
  "load uri", "window shown", "automation started", "automation web view", "load started", "asset asked /index.html",
  "first asset served", "load committed", "ipc asked session_get", "ipc answered session_get", "load finished"];
for (const name of ["vorn", "bare"]) {
  const steps = HOST_STEPS.map((step) => {
    const xs = facts[name].map((f) => f.host?.[step]).filter((x) => typeof x === "number");
    return xs.length ? `${step} ${Math.round(median(xs))}` : null;
  }).filter(Boolean);
  console.log(`  ${name} host: ${steps.join(", ")}`);
}
{
  const keys = [...new Set(facts.vorn.flatMap((f) => Object.keys(f.host ?? {}).filter((k) => /^(asset|ipc) /.test(k))))];
  const med = (k) => median(facts.vorn.map((f) => f.host?.[k]).filter((x) => typeof x === "number"));
  keys.sort((a, b) => med(a) - med(b));
  console.log(`  vorn requests: ${keys.map((k) => `${k} ${Math.round(med(k))}`).join(", ")}`);
}
const served = facts.vorn.map((f) => f.host?.["assets served"]).filter((x) => typeof x === "number");
if (served.length) console.log(`  vorn: files served from the asset table per start: median ${median(served)}`);
