// Window-drag regions: which presses ask the host to move the window, and the move itself
// (without a window manager GDK moves the window by itself, which is what is checked here).
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { hostCall, startVorn, windowGeometry, xdotool } from "./harness.mjs";




// A region holding the usual children, a second bare region, and a record of the window
// commands the page sends (through fetch, which the bridge uses). Styles go through the CSSOM:
// the page's policy refuses inline style attributes.
const FIXTURE = `
  const make = (tag, id, style, parent, region) => {
    const e = document.createElement(tag);
    e.id = id;
    Object.assign(e.style, style);
    if (region) e.setAttribute("data-drag-region", "");
    parent.appendChild(e);
    return e;
  };
  const fixed = { position: "fixed", zIndex: 2147483647, background: "#ddd" };
  const region = make("div", "region", { ...fixed, left: "300px", top: "200px", width: "600px",
    height: "90px", display: "flex", gap: "20px", alignItems: "center", padding: "0 20px" }, document.body, true);
  make("button", "button", {}, region).textContent = "Button";
  make("input", "input", {}, region).value = "text";
  const link = make("a", "link", {}, region);
  link.href = "#";
  link.textContent = "Link";
  link.addEventListener("click", (e) => e.preventDefault());
  make("span", "child", {}, region).textContent = "Child";
  make("div", "inner", { width: "60px", height: "60px", background: "#bbb" }, region, true);
  make("div", "other", { ...fixed, left: "300px", top: "400px", width: "200px", height: "60px" }, document.body, true);
  document.addEventListener("contextmenu", (e) => e.preventDefault());
  const calls = [];
  window.__windowCalls = calls;
  const original = window.fetch;
  window.fetch = function (input, init) {
    const url = String(input);
    const command = decodeURIComponent(url.replace("ipc://localhost/", ""));
    if (!url.startsWith("ipc://") || !command.startsWith("plugin:window|")) return original.call(this, input, init);
    const entry = { command: command.slice("plugin:window|".length), ok: null };
    calls.push(entry);
    return original.call(this, input, init).then((r) => { entry.ok = r.ok; return r; });
  };
  // The region's own point is in its padding, clear of its children.
  const point = (id) => {
    const r = document.getElementById(id).getBoundingClientRect();
    if (id === "region") return [id, { x: Math.round(r.left + 8), y: Math.round(r.top + 8) }];
    return [id, { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) }];
  };
  return Object.fromEntries(["region", "button", "input", "link", "child", "inner", "other"].map(point));
`;

describe("window-drag regions", () => {
  let vorn;
  let windowId;
  let at;  // a point of each element on the screen

  before(async () => {
    vorn = await startVorn();
    windowId = (await xdotool("search", "--onlyvisible", "--name", "^Vorn$")).trim().split("\n")[0];
    await xdotool("windowmove", "--sync", windowId, 100, 50);
    const points = await vorn.driver.executeScript(FIXTURE);
    const g = await windowGeometry(windowId);
    at = Object.fromEntries(Object.entries(points).map(([k, c]) => [k, { x: g.x + c.x, y: g.y + c.y }]));
  });
  after(async () => { await vorn?.quit(); });

  const windowCalls = () => vorn.driver.executeScript(() => window.__windowCalls.map((c) => c.command));
  const clearCalls = () => vorn.driver.executeScript(() => { window.__windowCalls.length = 0; });

  test("both commands are granted; a move needs a button held on the window", async () => {
    assert.deepEqual(await hostCall(vorn.driver, "plugin:window|start_dragging"),
                     { ok: false, error: "no mouse button is held on the window" });
    // Without a window manager nothing maximises; the command still answers.
    assert.deepEqual(await hostCall(vorn.driver, "plugin:window|internal_toggle_maximize"), { ok: true, value: null });
  });

  test("only a primary press on the region itself starts a move; a double-click toggles", async () => {
    const cases = [
      ["region", ["click", 1], ["start_dragging"]],
      ["inner", ["click", 1], ["start_dragging"]],  // a nested element marked itself
      ["button", ["click", 1], []],
      ["input", ["click", 1], []],
      ["link", ["click", 1], []],
      ["child", ["click", 1], []],
      ["region", ["click", 3], []],
      ["region", ["click", "--repeat", 2, "--delay", 60, 1],
       ["start_dragging", "start_dragging", "internal_toggle_maximize"]],
    ];
    // The first press after start-up can reach the window before it takes pointer events:
    // press until one arrives, so the table below measures presses, not start-up.
    await vorn.driver.wait(async () => {
      await clearCalls();
      await xdotool("mousemove", "--sync", at.other.x, at.other.y, "click", 1);
      await xdotool("sleep", "0.3");
      return (await windowCalls()).length > 0;
    }, 15000, "the first press on a region");
    for (const [target, click, expected] of cases) {
      await clearCalls();
      await xdotool("mousemove", "--sync", at[target].x, at[target].y, ...click);
      // A press on a second region afterwards: once its call is in, every earlier one is too.
      await xdotool("sleep", "0.5", "mousemove", "--sync", at.other.x, at.other.y, "click", 1);
      await vorn.driver.wait(async () => (await windowCalls()).length > expected.length, 10000,
                             `${target} ${click}`);
      const calls = await windowCalls();
      assert.deepEqual(calls.slice(0, -1), expected, `${target} ${click.join(" ")}`);
      assert.equal(calls.at(-1), "start_dragging");
    }
  });

  test("dragging the region moves the window; dragging its button does not", async () => {
    for (const [target, moves] of [["region", true], ["button", false]]) {
      await clearCalls();
      const start = await windowGeometry(windowId);
      const from = at[target];
      await xdotool("mousemove", "--sync", from.x, from.y, "mousedown", 1);
      if (moves) {
        await vorn.driver.wait(async () => vorn.driver.executeScript(
          () => window.__windowCalls.some((c) => c.command === "start_dragging" && c.ok === true)), 5000)
          .catch(async (e) => {
            throw new Error(`${e.message}: ${JSON.stringify(await vorn.driver.executeScript(() => window.__windowCalls))}`);
          });
      }
      for (let i = 1; i <= 10; i++) await xdotool("mousemove", "--sync", from.x + 8 * i, from.y + 5 * i, "sleep", "0.03");
      await xdotool("mouseup", 1, "sleep", "0.2");
      const end = await windowGeometry(windowId);
      if (moves) {
        assert.deepEqual([end.x - start.x, end.y - start.y], [80, 50], "the window followed the pointer");
        at = Object.fromEntries(Object.entries(at).map(([k, c]) => [k, { x: c.x + 80, y: c.y + 50 }]));
      } else {
        assert.deepEqual(end, start, "the window stayed");
      }
    }
  });
});
