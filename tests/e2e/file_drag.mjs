// Dragging files from another program onto the window: the GTK drag source that stands in
// for the file manager, driven with xdotool under the test's own display (no window manager),
// over the real host drop path.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";

import { windowGeometry, xdotool } from "./harness.mjs";

export const DRAG_SOURCE = process.env.VORN_DRAG_SOURCE;

// Moves a window and waits until the X server reports it there (there is no window manager).
export async function place(windowId, x, y) {
  await xdotool("windowmove", "--sync", windowId, x, y);
  const g = await windowGeometry(windowId);
  assert.deepEqual([g.x, g.y], [x, y], "window placed");
}

/** The one visible Vorn window, placed at (x, y). */
export async function placeVornWindow(x = 300, y = 40) {
  const ids = (await xdotool("search", "--onlyvisible", "--name", "^Vorn$")).trim().split("\n");
  assert.equal(ids.length, 1, "one Vorn window");
  await place(ids[0], x, y);
  return ids[0];
}

// Starts the drag source offering `files` (as a URI list, and with `withText` as text too);
// resolves once its window is mapped.
export function startDragSource(files, { withText = false } = {}) {
  return startSource([...(withText ? ["--uris-and-text"] : []), "drag source", ...files]);
}

// Starts the drag source offering the text of `textFile`, as an editor offers a selection.
export function startTextDragSource(textFile) {
  return startSource(["--text", "text source", textFile]);
}

function startSource(args) {
  const child = spawn(DRAG_SOURCE, args, { stdio: ["ignore", "pipe", "inherit"] });
  const lines = [];
  const waiters = [];
  let buffer = "";
  child.stdout.on("data", (chunk) => {
    buffer += chunk;
    let nl;
    while ((nl = buffer.indexOf("\n")) >= 0) {
      lines.push(buffer.slice(0, nl));
      buffer = buffer.slice(nl + 1);
      for (const w of waiters.splice(0)) w();
    }
  });
  const waitFor = (prefix, timeoutMs = 10000) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`drag source never said "${prefix}": ${lines}`)), timeoutMs);
    const check = () => {
      const line = lines.find((l) => l.startsWith(prefix));
      if (line !== undefined) { clearTimeout(timer); resolve(line); } else { waiters.push(check); }
    };
    check();
  });
  return {
    waitFor,
    async windowId() { return (await waitFor("ready ")).split(" ")[1]; },
    stop() { child.kill(); },
  };
}

const moveTo = (x, y) => xdotool("mousemove", x, y, "sleep", "0.03");

// A press on the source, small steps until GTK reports the drag begun, a path of steps to the
// target, then small moves over it (the target answers motion) until `readyToDrop`, a release.
export async function dragAndDrop(source, from, to, readyToDrop) {
  await xdotool("mousemove", from.x, from.y, "sleep", "0.1", "mousedown", "1", "sleep", "0.1");
  let began = false;
  source.waitFor("begin").then(() => { began = true; }, () => {});
  for (let i = 1; i <= 40 && !began; i++) await moveTo(from.x + 2 * i, from.y);
  await source.waitFor("begin", 2000);
  const start = { x: from.x + 40, y: from.y };
  const n = 20;
  for (let i = 1; i <= n; i++) {
    await moveTo(Math.round(start.x + ((to.x - start.x) * i) / n), Math.round(start.y + ((to.y - start.y) * i) / n));
  }
  const deadline = Date.now() + 5000;
  for (let i = 0; !(await readyToDrop()); i++) {
    if (Date.now() > deadline) throw new Error("the drop target never answered the drag");
    await moveTo(to.x + (i % 2 ? 2 : -2), to.y);
  }
  await xdotool("mousemove", to.x, to.y, "sleep", "0.1", "mouseup", "1");
  await source.waitFor("end");
}

/**
 * Drags `paths` from the stand-in file manager onto the centre of the page element `selector`
 * of the Vorn window; ready once the page has seen a dragover on that element.
 */
export async function dropFilesOn(driver, vornWindow, selector, paths, { withText = false } = {}) {
  const box = await driver.executeScript(`
    const el = document.querySelector(arguments[0]);
    if (!el) return null;
    if (!window.__dragOvers) {
      window.__dragOvers = new Map();
      window.addEventListener("dragover", (e) => {
        for (const [sel, n] of window.__dragOvers) if (e.target.closest?.(sel)) window.__dragOvers.set(sel, n + 1);
      }, true);
    }
    if (!window.__dragOvers.has(arguments[0])) window.__dragOvers.set(arguments[0], 0);
    const r = el.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`, selector);
  assert.ok(box, `no ${selector} on the page`);
  const g = await windowGeometry(vornWindow);
  const to = { x: Math.round(g.x + box.x), y: Math.round(g.y + box.y) };
  const count = () => driver.executeScript("return window.__dragOvers.get(arguments[0])", selector);
  const before = await count();
  const source = startDragSource(paths, { withText });
  try {
    await place(await source.windowId(), 20, 20);
    await dragAndDrop(source, { x: 80, y: 120 }, to, async () => (await count()) > before);
  } finally {
    source.stop();
  }
}

/**
 * Drags `paths` from the stand-in file manager onto the screen point `to` of the Vorn window;
 * ready once the page has seen any dragover of this drag.
 */
export async function dropFiles(driver, paths, to) {
  await driver.executeScript(() => {
    if (window.__pageDragOvers === undefined) {
      window.__pageDragOvers = 0;
      window.addEventListener("dragover", () => { window.__pageDragOvers += 1; }, true);
    }
  });
  const count = () => driver.executeScript(() => window.__pageDragOvers);
  const before = await count();
  const source = startDragSource(paths);
  try {
    await place(await source.windowId(), 20, 20);
    await dragAndDrop(source, { x: 80, y: 120 }, to, async () => (await count()) > before);
  } finally {
    source.stop();
  }
}
