// Pastes one unwrapped line of Base64 (as `base64 -w0` prints it) into the Base64 tool's text
// box with the keyboard, from the system clipboard, and times it from the key press to the next
// frame the page draws, for each size; then, in the same page, how long the run takes to give
// its answer (the decoded file up to 30 MB, the over-30 MB sentence above). One fresh page per
// paste; a paste that has not answered after VORN_BENCH_CAP_S seconds (default 180) is reported
// as over that, and ends the run.
// usage: node bench/base64_paste.mjs (bench/base64_paste.sh sets up the session)
import { copyBase64 } from "../tests/e2e/clipboard.mjs";
import { startVorn, By, Key, clickByText, waitFor, waitForInterface } from "../tests/e2e/harness.mjs";

const SIZES_MB = (process.env.VORN_BENCH_SIZES ?? "2,8,31").split(",").map(Number);
const CAP_MS = Number(process.env.VORN_BENCH_CAP_S ?? 180) * 1000;
const TOOL = "#/utilities/base64-encoder-decoder/";

const vorn = await startVorn();
const d = vorn.driver;
await d.manage().setTimeouts({ script: CAP_MS + 60000 });
await d.executeScript(`localStorage.setItem("vorn_desktop_prefs_v1", JSON.stringify({ analytics: "off" }))`);

const openTool = async () => {
  await d.executeScript(`window.__stale = true; location.hash = arguments[0]; location.reload();`, TOOL);
  await waitFor(() => d.executeScript(`return !window.__stale && document.readyState === "complete"`).catch(() => false), "the reload");
  await waitForInterface(d);
  await waitFor(() => d.executeScript(`return document.querySelector(".tool-widget")?.dataset.state === "idle"`), "the tool");
};

const withCap = (promise) => Promise.race([promise, new Promise((r) => setTimeout(() => r("cap"), CAP_MS))]);

const rows = [];
try {
  for (const mb of SIZES_MB) {
    const chars = mb * 1048576;
    await openTool();
    await copyBase64(d, Math.ceil(chars / 4) * 3, chars);
    const area = await d.findElement(By.css(".text-entry textarea"));
    await area.click();
    const start = Date.now();
    const answered = await withCap((async () => {
      await d.actions().keyDown(Key.CONTROL).sendKeys("v").keyUp(Key.CONTROL).perform();
      // The next frame after the paste, once the page's thread is free for it.
      await d.executeAsyncScript(`const done = arguments[arguments.length - 1];
        requestAnimationFrame(() => setTimeout(done, 0));`);
      return "ok";
    })());
    if (answered === "cap") {
      rows.push({ mb, paste: `> ${CAP_MS / 1000} s` });
      break;
    }
    const paste = Date.now() - start;
    await waitFor(() => d.executeScript(`return document.querySelector(".run-button") !== null`), "the run button", 60000);
    await clickByText(d, ".segmented-option", "Decode");
    const runStart = Date.now();
    await d.findElement(By.css(".run-button")).click();
    const state = await waitFor(async () => {
      const s = await d.executeScript(`return document.querySelector(".tool-widget")?.dataset.state`);
      return ["done", "error"].includes(s) && s;
    }, "the run's end", CAP_MS);
    const answer = await d.executeScript(`return (document.querySelector(".download-row-name") ?? document.querySelector(".error-message"))?.textContent.trim()`);
    rows.push({ mb, paste: `${(paste / 1000).toFixed(2)} s`, run: `${((Date.now() - runStart) / 1000).toFixed(2)} s`, state, answer });
  }
} finally {
  console.log("Base64 paste of one unwrapped line, key press to the next drawn frame:");
  for (const r of rows) {
    console.log(`  ${String(r.mb).padStart(3)} MB  paste ${r.paste.padStart(9)}` +
      (r.run ? `   run to its answer ${r.run.padStart(7)}  (${r.state}: ${r.answer})` : ""));
  }
  if (rows.some((r) => !r.run)) {
    // A page still busy with the paste would keep the session's quit waiting.
    try { process.kill(-vorn.driverPid, "SIGKILL"); } catch { /* already gone */ }
  } else {
    await vorn.quit();
  }
}
