// Sign-in, the session across restarts, sign-out and the account refresh, in the real
// executable against the account stand-in.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { By, hostCall, newProfile, saveScreenshot, SESSION_KEY, sleep, startVorn, waitFor } from "./harness.mjs";
import { APP_KEY, startServices } from "./services.mjs";

const ANSWER_TIMEOUT_MS = 3000;

describe("account and sign-in", () => {
  let services, profile, vorn, d;
  const text = (css) => d.executeScript(`return document.querySelector(arguments[0])?.textContent.trim() ?? null`, css);
  const has = (css) => d.executeScript(`return !!document.querySelector(arguments[0])`, css);
  const stored = () => d.executeScript(`return JSON.parse(localStorage.getItem(arguments[0]) ?? "null")`, SESSION_KEY);
  const storedToken = async () => (await hostCall(d, "session_get")).value;
  const start = async () => {
    vorn = await startVorn({ profile, args: services.args, signedIn: false });
    d = vorn.driver;
  };
  const restart = async () => {
    await vorn.quit();
    await start();
  };
  const typeCode = async (code) => {
    await waitFor(() => has(".code-input:not(:disabled)"), "the code input");
    await d.findElement(By.css(".code-input")).sendKeys(code);
  };
  const sendCode = async (email) => {
    const field = await d.findElement(By.css("#sign-in-email"));
    await field.clear();
    await field.sendKeys(email);
    await d.findElement(By.css(".sign-in-submit")).click();
  };

  // The window's picture lags the document a little under the virtual display.
  const shot = async (name) => {
    await d.executeAsyncScript(`const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()))`);
    await sleep(400);
    await saveScreenshot(d, name);
  };

  before(async () => {
    services = await startServices({ accountTimeoutMs: ANSWER_TIMEOUT_MS });
    profile = await newProfile();
    await start();
  });
  after(async () => {
    await vorn?.quit();
    services?.stop();
  });

  test("a start without a token shows the sign-in; Send code waits for an @", async () => {
    await waitFor(() => has("#sign-in-email"), "the e-mail step");
    assert.equal(await text(".sign-in-heading"), "Sign in to Vorn");
    assert.match(await text(".sign-in-claim"), /^Your documents, offline, on this (computer|PC|Mac)\.$/);
    assert.deepEqual(await d.executeScript(`return [...document.querySelectorAll(".sign-in-points li")].map((e) => e.textContent)`), [
      "The 25 browser tools work offline",
      "The 9 Office and OCR tools when you are online",
    ]);
    const button = await d.findElement(By.css(".sign-in-submit"));
    assert.equal(await button.isEnabled(), false);
    await d.findElement(By.css("#sign-in-email")).sendKeys("ann");
    assert.equal(await button.isEnabled(), false);
    await shot("account-sign-in-email");
    assert.equal(await storedToken(), null);
  });

  test("sending while the service cannot be reached says so", async () => {
    await services.account.script({ "/desktop/auth/start": ["drop"] });
    await sendCode("ann@example.com");
    await waitFor(() => has(".sign-in-alert"), "the alert");
    assert.equal(await text(".sign-in-alert"), "You're offline. Connect to the internet to sign in.");
  });

  test("the code step: a wrong code tells the tries left, 429 asks for a new code", async () => {
    await sendCode("  Ann@Example.com ");
    await waitFor(() => has(".code-boxes"), "the code step");
    assert.equal(await text(".sign-in-heading"), "Check your email");
    assert.equal(await text(".sign-in-text strong"), "Ann@Example.com");
    assert.match(await text(".sign-in-resend"), /^Resend in (1:00|0:5\d)$/);
    await shot("account-sign-in-code");

    await typeCode("11a1111");
    await waitFor(() => has(".sign-in-alert"), "the code alert");
    assert.equal(await text(".sign-in-alert"), "That code didn't match. 2 tries left.");
    assert.equal(await d.executeScript(`return document.querySelector(".code-input").value`), "");
    await shot("account-sign-in-code-wrong");

    await services.account.script({ "/desktop/auth/verify": [{ status: 429, body: { error: "too_many_attempts" } }] });
    await typeCode("222222");
    await waitFor(async () => (await text(".sign-in-alert")) === "Too many tries. Ask for a new code.", "the 429 sentence");

    const start = (await services.account.log()).find((r) => r.path === "/billing/desktop/auth/start" && r.json.email === "Ann@Example.com");
    assert.ok(start, "the address went trimmed");
    assert.equal(start.headers["x-vorn-app-key"], APP_KEY);
    assert.equal(start.headers["x-vorn-desktop-version"], "0.4.0");
    assert.equal(start.headers["content-type"], "application/json");
    assert.equal(start.headers.authorization, undefined);
  });

  test("the right code signs in: the token is in the credential store, not in local storage", async () => {
    await typeCode("123456");
    await waitFor(() => has(".app-shell"), "the application shell");
    assert.equal(await text(".account-chip-email"), "ann@example.com");
    const token = await storedToken();
    assert.match(token, /^st-[0-9a-f]{32}$/);
    const record = await stored();
    assert.equal(record.token, null);
    assert.equal(record.email, "ann@example.com");
    assert.match(record.deviceId, /^dev-[0-9a-f]{32}$/);
    assert.ok(!JSON.stringify(await d.executeScript("return { ...localStorage }")).includes(token));
    const verify = (await services.account.log()).filter((r) => r.path === "/billing/desktop/auth/verify").at(-1);
    assert.deepEqual(Object.keys(verify.json).sort(), ["appVersion", "code", "deviceId", "deviceName", "email", "platform"]);
    assert.deepEqual([verify.json.platform, verify.json.deviceName, verify.json.deviceId], ["linux", "Linux PC", record.deviceId]);
  });

  test("a restart restores the session without asking", async () => {
    const token = await storedToken();
    // The shell shows before the sign-in's own account refresh is answered; until it is, that
    // request may still reach the service after the reset and count as the restart's.
    await waitFor(async () => (await stored()).me !== null, "the account answer of the sign-in");
    const syncedBefore = (await stored()).lastSyncAt ?? 0;
    await services.account.reset();
    await restart();
    await waitFor(() => has(".app-shell"), "the application shell");
    assert.equal(await has(".sign-in"), false);
    const me = await waitFor(async () => {
      const seen = (await services.account.log()).filter((r) => r.path === "/billing/desktop/me");
      return seen.length > 0 && seen;
    }, "the account refresh");
    await sleep(300);
    assert.equal((await services.account.log()).filter((r) => r.path === "/billing/desktop/me").length, 1);
    assert.equal(me[0].headers.authorization, `Bearer ${token}`);
    // The answer is stored after the shell shows; the next test's edit of the stored record must
    // not be overwritten by it.
    await waitFor(async () => ((await stored()).lastSyncAt ?? 0) > syncedBefore, "the restart's account answer stored");
  });

  test("an account service that never answers ends in the shell, offline, within the time-out", async () => {
    // As a sign-in leaves it whose account answer never came: a token and no account yet.
    // A reload keeps the page's storage in the same process, so nothing waits on a flush.
    await services.account.script({ "/desktop/me": ["hang"] });
    const started = Date.now();
    await d.executeScript(`const r = JSON.parse(localStorage.getItem(arguments[0])); r.me = null;
      localStorage.setItem(arguments[0], JSON.stringify(r)); location.reload();`, SESSION_KEY);
    await waitFor(async () => (await text(".account-loading")) === "Loading your account…", "the loading screen");
    await waitFor(() => has(".app-shell"), "the shell after the time-out", ANSWER_TIMEOUT_MS + 5000);
    const waited = Date.now() - started;
    assert.ok(waited >= ANSWER_TIMEOUT_MS - 500, `the shell came after ${waited} ms`);
    assert.equal((await stored()).unreachable, true);
    assert.ok(await storedToken(), "the session is kept");
  });

  test("sign-out tells the service, clears the credential store and shows the sign-in", async () => {
    const token = await storedToken();
    const deviceId = (await stored()).deviceId;
    await d.executeScript(`location.hash = "#/settings"`);
    await waitFor(() => has(".settings-email"), "the account row");
    assert.equal(await text(".settings-email"), "ann@example.com");
    const buttons = await d.findElements(By.css(".settings-page button"));
    // The click replaces the page: the remaining buttons are gone, so the search ends there.
    for (const b of buttons) {
      if ((await b.getText()) !== "Sign out") continue;
      await b.click();
      break;
    }
    await waitFor(() => has("#sign-in-email"), "the sign-in");
    assert.equal(await storedToken(), null);
    const logout = (await services.account.log()).filter((r) => r.path === "/billing/desktop/auth/logout").at(-1);
    assert.equal(logout.headers.authorization, `Bearer ${token}`);
    const record = await stored();
    assert.deepEqual([record.token, record.email, record.me, record.lastSyncAt, record.deviceId], [null, null, null, 0, deviceId]);
  });

  test("a 401 on the refresh drops the token and keeps the address", async () => {
    await sendCode("bob@example.com");
    await typeCode("123456");
    await waitFor(() => has(".app-shell"), "the application shell");
    await waitFor(async () => (await stored()).me !== null, "the account answer of the sign-in");
    await services.account.script({ "/desktop/me": [{ status: 401, body: { error: "unauthorized" } }] });
    await restart();
    await waitFor(() => has("#sign-in-email"), "the sign-in after the 401");
    assert.equal(await storedToken(), null);
    assert.equal((await stored()).email, "bob@example.com");
  });
});
