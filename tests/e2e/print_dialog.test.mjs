// The shipped print road, without the scripted dialogs: the page's print command opens the GTK
// print dialog while the page keeps running, and closing the dialog reports the job cancelled.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { test } from "node:test";

import { BINARY, freePort, waitFor, waitForInterface, waitForPort, webdriver } from "./harness.mjs";

const windowsNamed = (name) => {
  try {
    return execFileSync("xdotool", ["search", "--name", `^${name}$`], { encoding: "utf8" }).trim().split("\n").filter(Boolean);
  } catch {
    return [];
  }
};

test("the print dialog opens without holding the page; closing it cancels the job", async () => {
  const port = await freePort();
  const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], { stdio: "ignore" });
  await waitForPort(port);
  // No --test-dialogs: the host shows its real dialog.
  const d = await new webdriver.Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities({
    browserName: "Vorn", "webkitgtk:browserOptions": { binary: BINARY, args: ["--automation"] } }).build();
  try {
    await waitForInterface(d);
    await d.executeScript(`window.__printed = []; window.__VORN_HOST__.listen("print", (p) => window.__printed.push(p));
      window.__VORN_HOST__.invoke("print_page", {}).then((a) => { window.__answer = a; });`);
    await waitFor(() => windowsNamed("Print").length === 1, "the print dialog");
    const started = Date.now();
    assert.deepEqual(await d.executeScript(`return [window.__answer, window.__printed]`), [null, []]);
    assert.ok(Date.now() - started < 2000, "the page answers while the dialog is open");
    // A second request while the dialog is open is turned away at once.
    await d.executeScript(`window.__VORN_HOST__.invoke("print_page", {})`);
    await waitFor(async () => (await d.executeScript(`return window.__printed.length`)) === 1, "the busy answer");
    execFileSync("xdotool", ["windowfocus", "--sync", windowsNamed("Print")[0]]);
    execFileSync("xdotool", ["key", "Escape"]);
    await waitFor(async () => (await d.executeScript(`return window.__printed.length`)) === 2, "the end of the job");
    assert.deepEqual(await d.executeScript(`return window.__printed`), [{ outcome: "busy" }, { outcome: "cancelled" }]);
    assert.deepEqual(windowsNamed("Print"), []);
  } finally {
    await d.quit().catch(() => {});
    driverProcess.kill();
  }
});
