import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { after, before, describe, test } from "node:test";

import { exec, runDirect, saveScreenshot, sleep, startVorn } from "./harness.mjs";

// A plain-HTTP origin that listens and answers any page (it sends CORS headers), so only the
// page's policy can keep a connection from it.
async function startOtherOrigin() {
  const script = new URL("../standins/https_standin.py", import.meta.url).pathname;
  const child = spawn("python3", [script, "--plain", "--lifetime", "300", "--watch-stdin"], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  let port = 0;
  for await (const line of createInterface({ input: child.stdout })) {
    const [key, value] = line.split(" ");
    if (key === "PORT") { port = Number(value); break; }
  }
  const origin = `http://127.0.0.1:${port}`;
  return {
    url: `${origin}/respond?header=Access-Control-Allow-Origin:*&body=reached`,
    async requests() { return (await (await fetch(`${origin}/log`)).json()).requests; },
    stop: () => child.stdin.end(),
  };
}

describe("the interface served from the asset table", () => {
  let vorn;
  let other;
  before(async () => {
    other = await startOtherOrigin();
    vorn = await startVorn();
  });
  after(async () => {
    await vorn?.quit();
    other?.stop();
  });

  test("loads the entry page on the program's origin", async () => {
    const { driver } = vorn;
    assert.equal(await driver.getTitle(), "Vorn");
    assert.equal(await driver.getCurrentUrl(), "vorn://localhost/index.html");
    const page = await driver.executeScript(`return {
      lang: document.documentElement.lang,
      scripts: [...document.querySelectorAll("script")].map((s) => s.type + " " + new URL(s.src).pathname),
      styles: document.querySelectorAll('link[rel="stylesheet"]').length,
      rootFilled: document.getElementById("root").childElementCount > 0,
      secure: isSecureContext,
    }`);
    assert.equal(page.lang, "en");
    assert.equal(page.scripts.length, 1);
    assert.match(page.scripts[0], /^module \/assets\/index-[\w-]+\.js$/);
    assert.equal(page.styles, 1);
    assert.ok(page.rootFilled, "the main module rendered into #root");
    assert.ok(page.secure);
    await saveScreenshot(driver, "foundation-start");
  });

  test("the security policy holds", async () => {
    // The other origin is reachable: the same request from here gets its answer.
    assert.equal(await (await fetch(other.url)).text(), "reached");
    assert.equal((await other.requests()).length, 1);
    const result = await vorn.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      (async () => {
        const inline = document.createElement("script");
        inline.textContent = "window.__inlineRan = true";
        document.head.appendChild(inline);
        let evalBlocked = false;
        try { (0, eval)("1 + 1"); } catch (e) { evalBlocked = e instanceof EvalError || e.name === "EvalError"; }
        // The smallest valid module: magic and version.
        const module = await WebAssembly.compile(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]));
        let crossOrigin = "allowed";
        try { await (await fetch(arguments[0])).text(); } catch (e) { crossOrigin = "refused"; }
        const styled = document.createElement("div");
        styled.setAttribute("style", "width: 7px");
        document.body.appendChild(styled);
        const width = styled.getBoundingClientRect().width;
        styled.remove();
        const selfFetch = (await fetch("/index.html")).headers.get("Content-Type");
        const js = await fetch(document.querySelector("script").src);
        done({ inlineRan: window.__inlineRan === true, evalBlocked,
               wasm: module instanceof WebAssembly.Module, crossOrigin, width, selfFetch,
               jsType: js.headers.get("Content-Type"), jsPolicy: js.headers.get("Content-Security-Policy") });
      })().catch((e) => done({ error: String(e) }));
    `, other.url);
    assert.deepEqual(result, {
      inlineRan: false, evalBlocked: true, wasm: true, crossOrigin: "refused", width: 7,
      selfFetch: "text/html", jsType: "text/javascript", jsPolicy: null,
    });
    assert.equal((await other.requests()).length, 1, "the page's request never reached the other origin");
  });

  test("unknown paths fall back to the entry page", async () => {
    const r = await vorn.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      Promise.all(["/settings", "/nope/deeper", "/Index.html"].map(async (p) => {
        const res = await fetch(p);
        return [res.status, res.headers.get("Content-Type"), (await res.text()).includes('id="root"')];
      })).then(done, (e) => done(String(e)));
    `);
    for (const row of r) assert.deepEqual(row, [200, "text/html", true]);
  });

  test("the window opens at 1280 x 860", async () => {
    const size = await vorn.driver.executeScript("return [window.innerWidth, window.innerHeight]");
    assert.deepEqual(size, [1280, 860]);
  });

  test("the page cannot navigate away from the program's origin", async () => {
    const { driver } = vorn;
    await driver.executeScript(`location.href = "file:///etc/hostname"`);
    await sleep(500);
    assert.match(await driver.getCurrentUrl(), /^vorn:\/\/localhost\//);
  });
});

describe("process exit", () => {
  test("ends with 101 and the error when there is no display", async () => {
    const env = { ...process.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const { exited } = runDirect({ env });
    const { code, stderr } = await exited;
    assert.equal(code, 101);
    assert.match(stderr, /^error while running Vorn: .+/);
  });

  for (const [name, close] of [
    ["Ctrl+Q", (id) => exec("xdotool", ["key", "--window", id, "ctrl+q"])],
    ["closing the window", (id) => exec("python3", [new URL("./x11_close.py", import.meta.url).pathname, id])],
  ]) {
    test(`${name} ends with status 0`, async () => {
      const { exited } = runDirect();
      let id = "";
      for (let i = 0; i < 100 && !id; i++) {
        await sleep(100);
        id = (await exec("xdotool", ["search", "--onlyvisible", "--name", "^Vorn$"])).out.trim().split("\n")[0];
      }
      assert.ok(id, "the main window appeared");
      await sleep(300);
      await exec("xdotool", ["windowfocus", "--sync", id]);
      await close(id);
      const { code, signal } = await exited;
      assert.equal(signal, null);
      assert.equal(code, 0);
    });
  }
});
