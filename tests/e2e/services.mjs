// The account and conversion stand-ins for end-to-end tests, and the settings that point a
// test build at them.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { mkdtemp, writeFile } from "node:fs/promises";
import https from "node:https";
import os from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";

const STANDINS = new URL("../standins/", import.meta.url).pathname;
export const APP_KEY = process.env.VORN_APP_KEY ?? "0".repeat(64);
export const WEB_ORIGIN = process.env.VORN_WEB_ORIGIN ?? "https://vornkits.app";

async function startOne(script, dir, extra) {
  const child = spawn("python3", [path.join(STANDINS, script), "--dir", dir, "--lifetime", "580", "--watch-stdin", ...extra], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const info = {};
  for await (const line of createInterface({ input: child.stdout })) {
    const [key, value] = line.split(" ");
    info[key] = value;
    if (info.PORT && info.CERT) break;
  }
  const origin = `https://127.0.0.1:${info.PORT}`;
  const ca = readFileSync(info.CERT);
  const request = (method, pathname, body) =>
    new Promise((resolve, reject) => {
      const req = https.request(`${origin}${pathname}`, { method, ca }, (res) => {
        let text = "";
        res.on("data", (d) => { text += d; });
        res.on("end", () => resolve(text ? JSON.parse(text) : null));
      });
      req.on("error", reject);
      req.end(body === undefined ? undefined : JSON.stringify(body));
    });
  return {
    origin,
    cert: info.CERT,
    stop: () => child.stdin.end(),
    /** Queues failures per path (see standin_serve.py). */
    script: (entries) => request("POST", "/__script", entries),
    log: async () => (await request("GET", "/__log")).requests,
    reset: () => request("POST", "/__reset"),
  };
}

// The statistics settings of test builds that use the statistics stand-in.
export const STATS_MEASUREMENT_ID = "G-E2ETEST01";
export const STATS_API_SECRET = "e2eSecret+/=0123456789";

/**
 * Both stand-ins sharing one certificate and one token list, and a settings file for Vorn;
 * with `stats` also the statistics stand-in, which logs every request it gets.
 */
export async function startServices({ accountTimeoutMs, stats: withStats = false } = {}) {
  const dir = await mkdtemp(path.join(os.tmpdir(), "vorn-services-"));
  const account = await startOne("account_standin.py", dir, ["--app-key", APP_KEY]);
  const converter = await startOne("converter_standin.py", dir, ["--origin", WEB_ORIGIN]);
  const stats = withStats ? await startOne("stats_standin.py", dir, []) : null;
  const settings = path.join(dir, "settings.json");
  const values = { serviceOrigin: account.origin, converterOrigin: converter.origin, caFile: account.cert };
  if (accountTimeoutMs) values.accountTimeoutMs = accountTimeoutMs;
  if (stats) Object.assign(values, { statsOrigin: stats.origin, statsMeasurementId: STATS_MEASUREMENT_ID, statsApiSecret: STATS_API_SECRET });
  await writeFile(settings, JSON.stringify(values));
  return {
    account,
    converter,
    stats,
    webOrigin: WEB_ORIGIN,
    args: [`--test-settings=${settings}`],
    stop() {
      account.stop();
      converter.stop();
      stats?.stop();
    },
  };
}

/** Signs in through the screens with the stand-in's good code. */
export async function signInThroughScreens(driver, By, email = "ann@example.com") {
  const field = await driver.wait(async () => (await driver.findElements(By.css("#sign-in-email")))[0], 15000);
  await field.sendKeys(email);
  await driver.findElement(By.css(".sign-in-submit")).click();
  const input = await driver.wait(async () => (await driver.findElements(By.css(".code-input")))[0], 10000);
  await input.sendKeys("123456");
  await driver.wait(async () => driver.executeScript(`return !!document.querySelector(".app-shell")`), 10000);
}
