// Legibility of the sign-in screens, Home, Settings, About and a tool's run (working, done,
// failed): text at rest and under the pointer, edges, badges and focus rings (contrast-measure.mjs).
import { before, describe, test } from "node:test";

import { By, waitFor } from "./harness.mjs";
import { contrastSession } from "./contrast-measure.mjs";

describe("contrast of the window's own screens and of a run", () => {
  const { driver, f, measure, assertClean, has, state, keyboardMode } = contrastSession("screens", { signedIn: false });
  let d;
  before(() => { d = driver(); });

  test("the sign-in screens", async () => {
    await waitFor(() => has("#sign-in-email"), "the e-mail step");
    await keyboardMode();
    const email = await measure("sign-in", "email");
    await d.findElement(By.css("#sign-in-email")).sendKeys("ann@example.com");
    await d.findElement(By.css(".sign-in-submit")).click();
    await waitFor(() => has(".code-boxes"), "the code step");
    const code = await measure("sign-in", "code");
    await d.findElement(By.css(".code-input")).sendKeys("111111");
    await waitFor(() => has(".sign-in-alert"), "the code alert");
    const wrong = await measure("sign-in", "wrong code");
    await d.findElement(By.css(".code-input")).sendKeys("123456");
    await waitFor(() => has(".app-shell"), "the application shell");
    for (const [r, s] of [[email, "email"], [code, "code"], [wrong, "wrong code"]]) assertClean(r, "sign-in", s);
  });

  test("Home: idle, with a picked file, with Recent runs", async () => {
    await waitFor(() => has(".home-drop"), "Home");
    await keyboardMode();
    const idle = await measure("home", "idle");
    // Recent runs of the tools whose badges carry the pen and the eye.
    const now = Date.now();
    await d.executeScript(`localStorage.setItem("vorn_desktop_recent_v1", JSON.stringify(arguments[0])); location.reload();`,
      ["sign-pdf", "pdf-reader", "merge-pdf", "document-viewer"].map((tool, i) => ({ id: `run-${i}`, tool, count: 1, at: now - i * 60000, local: true,
        name: `${tool}.pdf`, path: `/tmp/${tool}.pdf`, savedCount: 1, saved: i % 2 === 0 })));
    await waitFor(() => has(".recent-row"), "the Recent rows");
    await keyboardMode();
    const recent = await measure("home", "recent runs");
    await d.executeScript(`
      const input = document.querySelector('[data-testid="home-file-input"]');
      const list = new DataTransfer();
      list.items.add(new File([new Uint8Array([37, 80, 68, 70])], "Quarterly report.pdf", { type: "application/pdf" }));
      input.files = list.files;
      input.dispatchEvent(new Event("change", { bubbles: true }));`);
    await waitFor(() => has(".home-suggest"), "the suggestions");
    const picked = await measure("home", "picked file");
    for (const [r, s] of [[idle, "idle"], [recent, "recent runs"], [picked, "picked file"]]) assertClean(r, "home", s);
  });

  test("Settings and About", async () => {
    await d.executeScript(`location.hash = "#/settings"`);
    await waitFor(() => has(".settings-page"), "Settings");
    await keyboardMode();
    const settings = await measure("settings", "idle");
    await d.executeScript(`location.hash = "#/about"`);
    await waitFor(() => has(".about-page"), "About");
    await keyboardMode();
    const about = await measure("about", "idle");
    assertClean(settings, "settings", "idle");
    assertClean(about, "about", "idle");
  });

  test("a tool's run: working, done, failed", async () => {
    const slug = "webp-to-jpg";
    await d.executeScript(`location.hash = "#/"`);
    await waitFor(() => has(".home-page"), "Home");
    await d.executeScript(`location.hash = arguments[0]`, `#/conversion/${slug}/`);
    await waitFor(async () => (await state()) === "idle", `${slug} idle`);
    const runWith = async (script, until) => {
      await d.executeScript(`window.__VORN_TEST_ENGINE__ = arguments[0]`, { slug, ...script });
      // After Cancel the file is still there.
      if ((await state()) === "idle") await d.findElement(By.css(".tool-drop input[type=file]")).sendKeys(f.webp);
      await waitFor(async () => (await state()) === "ready", "the file");
      await d.findElement(By.css(".run-button")).click();
      await waitFor(async () => (await state()) === until, until);
      await keyboardMode();
    };
    const again = async (...buttons) => {
      await d.executeScript(`const names = arguments[0];
        const all = [...document.querySelectorAll(".tool-widget button")];
        for (const name of names) { const b = all.find((x) => x.textContent.trim() === name); if (b) { b.click(); break; } }`, buttons);
      await waitFor(async () => ["idle", "ready"].includes(await state()), "back to the files");
    };
    await runWith({ steps: [0.4, { fraction: 0.5, pauseMs: 120000 }] }, "working");
    await waitFor(() => d.executeScript(`return /40|50/.test(document.querySelector(".progress-panel")?.textContent ?? "")`), "the progress shown").catch(() => {});
    const working = await measure(slug, "working");
    await again("Cancel");
    await runWith({ outputs: [{ name: "picture.jpg", type: "image/jpeg", content: "one" }, { name: "picture (2).jpg", type: "image/jpeg", content: "two" }] }, "done");
    const done = await measure(slug, "done");
    await again("Start over");
    await runWith({ fail: { code: "invalid_file", message: "picture.webp is damaged or incomplete." } }, "error");
    const error = await measure(slug, "error");
    await again("Start over", "Try again");
    for (const [r, s] of [[working, "working"], [done, "done"], [error, "error"]]) assertClean(r, slug, s);
  });
});
