// Usage statistics in the real executable against the statistics stand-in: nothing before
// consent; after it the events of a tool run, a sign-in, a sign-out and uncaught errors with their
// parameters; never a file name, file content or the e-mail address in any request; nothing once
// consent is revoked.
import assert from "node:assert/strict";
import { mkdtemp, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { By, sleep, startVorn, waitFor } from "./harness.mjs";
import { signInThroughScreens, startServices, STATS_API_SECRET, STATS_MEASUREMENT_ID } from "./services.mjs";

const EMAIL = "stats-person@example.com";
const FILE_NAME = "quarterly-secret-Xq7.webp";
const CONTENT_MARKER = "CONTENT-MARKER-5521";
const SLUG = "webp-to-jpg";

describe("usage statistics", () => {
  let services, vorn, d, dir, file;
  const events = async () => (await services.stats.log()).map((r) => r.json?.events?.[0]).filter(Boolean);
  const names = async () => (await events()).map((e) => e.name);
  const waitEvent = (name, count = 1) =>
    waitFor(async () => (await names()).filter((n) => n === name).length >= count, `${count} ${name}`);
  const go = async (hash, css) => {
    await d.executeScript(`location.hash = arguments[0]`, hash);
    await waitFor(() => d.executeScript(`return !!document.querySelector(arguments[0])`, css), hash);
  };
  const runTool = async () => {
    await go(`#/conversion/${SLUG}/`, ".tool-widget");
    await d.executeScript("window.__VORN_TEST_ENGINE__ = arguments[0];",
      { slug: SLUG, stepMs: 20, steps: [0.5, 1], outputs: [{ name: "out.jpg", type: "image/jpeg", content: CONTENT_MARKER }] });
    await d.findElement(By.css(".tool-drop input[type=file]")).sendKeys(file);
    await waitFor(() => d.executeScript(`return document.querySelector(".tool-widget")?.dataset.state === "ready"`), "ready");
    await d.findElement(By.css(".run-button")).click();
    await waitFor(() => d.executeScript(`return document.querySelector(".tool-widget")?.dataset.state === "done"`), "done");
  };
  const statsSwitch = () => d.findElement(By.css('[role="switch"][aria-label="Share anonymous usage statistics"]'));

  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), "vorn-stats-"));
    file = path.join(dir, FILE_NAME);
    await writeFile(file, `RIFF....WEBP ${CONTENT_MARKER}`);
    services = await startServices({ stats: true });
    vorn = await startVorn({ args: services.args, signedIn: false });
    d = vorn.driver;
  });
  after(async () => {
    await vorn?.quit();
    services?.stop();
  });

  test("nothing is sent before consent: sign-in, screens, a run and an error", async () => {
    await signInThroughScreens(d, By, EMAIL);
    await go("#/settings", ".settings-page");
    await runTool();
    await d.executeScript(`setTimeout(() => { throw new TypeError("before consent"); })`);
    await sleep(500);
    assert.deepEqual(await services.stats.log(), []);
    assert.equal(await d.executeScript(`return localStorage.getItem("vorn_desktop_install_id")`), null);
  });

  test("agreeing on Home sends analytics_opt_in and app_open in one session", async () => {
    await go("#/", ".consent-card");
    await d.findElement(By.css(".consent-yes")).click();
    await waitEvent("app_open");
    await waitEvent("analytics_opt_in");
    // Two requests leave together; which one the service sees first is up to the network.
    const sent = (await events()).sort((a, b) => a.name.localeCompare(b.name));
    assert.deepEqual(sent.map((e) => e.name), ["analytics_opt_in", "app_open"]);
    const [optIn, open] = sent;
    assert.deepEqual(optIn.params, { engagement_time_msec: 100, session_id: open.params.session_id, app_version: "0.4.0", platform: "linux" });
    assert.match(open.params.session_id, /^\d{10}$/);
  });

  test("a tool screen and a run send screen_view and conversion with their parameters", async () => {
    await runTool();
    await waitEvent("conversion");
    const sent = await events();
    assert.deepEqual(sent.find((e) => e.name === "screen_view" && e.params.screen_name === "tool").params.tool, SLUG);
    const conversion = sent.find((e) => e.name === "conversion").params;
    assert.deepEqual([conversion.tool, conversion.files, conversion.mode], [SLUG, 1, "offline"]);
  });

  test("an uncaught error and an unhandled rejection become app_error events", async () => {
    await d.executeScript(`
      setTimeout(() => { throw new TypeError("${EMAIL} ${FILE_NAME}"); });
      Promise.reject(new RangeError("${FILE_NAME}"));`);
    await waitEvent("app_error", 2);
    const errors = (await events()).filter((e) => e.name === "app_error").map((e) => e.params);
    const byKind = Object.fromEntries(errors.map((p) => [p.kind, p]));
    assert.deepEqual([byKind.error.error_type, byKind.error.screen], ["TypeError", "#/conversion"]);
    assert.deepEqual([byKind.rejection.error_type, byKind.rejection.screen], ["RangeError", "#/conversion"]);
  });

  test("signing out and in again sends logout and login by e-mailed code", async () => {
    await go("#/settings", ".settings-page");
    const signOut = await d.findElements(By.xpath(`//button[normalize-space()="Sign out"]`));
    await signOut[0].click();
    await waitEvent("logout");
    await signInThroughScreens(d, By, EMAIL);
    await waitEvent("login");
    const login = (await events()).find((e) => e.name === "login");
    assert.equal(login.params.method, "email_code");
  });

  test("every request went to /mp/collect with the build's id and secret and names no file, content or address", async () => {
    const log = await services.stats.log();
    assert.ok(log.length >= 8, `${log.length} requests`);
    const clientIds = new Set();
    for (const r of log) {
      assert.equal(r.method, "POST");
      assert.equal(r.path, "/mp/collect");
      assert.deepEqual(r.query, { measurement_id: STATS_MEASUREMENT_ID, api_secret: STATS_API_SECRET });
      assert.equal(r.headers["content-type"], "application/json");
      assert.equal(r.json.non_personalized_ads, true);
      assert.equal(r.json.events.length, 1);
      clientIds.add(r.json.client_id);
      const whole = JSON.stringify(r);
      for (const secret of [EMAIL, "stats-person", FILE_NAME, "quarterly-secret", CONTENT_MARKER]) {
        assert.ok(!whole.includes(secret), `a request holds ${secret}: ${r.raw}`);
      }
    }
    assert.equal(clientIds.size, 1);
    assert.match([...clientIds][0], /^\d+\.\d{10}$/);
  });

  test("switching statistics off in Settings stops sending and forgets the id; on again makes a new one", async () => {
    const before = await services.stats.log();
    const oldId = before[0].json.client_id;
    await go("#/settings", ".settings-page");
    await statsSwitch().click();
    assert.equal(await statsSwitch().getAttribute("aria-checked"), "false");
    assert.equal(await d.executeScript(`return localStorage.getItem("vorn_desktop_install_id")`), null);
    await go("#/about", ".about-page");
    await runTool();
    await d.executeScript(`setTimeout(() => { throw new Error("after revoking"); })`);
    await sleep(800);
    assert.equal((await services.stats.log()).length, before.length);

    await go("#/settings", ".settings-page");
    await statsSwitch().click();
    await waitFor(async () => (await services.stats.log()).length > before.length, "the opt-in");
    const after = (await services.stats.log()).slice(before.length);
    assert.deepEqual(after.map((r) => r.json.events[0].name), ["analytics_opt_in"]);
    assert.notEqual(after[0].json.client_id, oldId);
  });
});
