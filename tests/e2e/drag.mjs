// Dragging files from another program onto the window: a GTK drag source standing in for the
// file manager, driven by xdotool under the test's own display (no window manager).
import assert from "node:assert/strict";
import { spawn } from "node:child_process";

import { windowGeometry, xdotool } from "./harness.mjs";

export const DRAG_SOURCE = process.env.VORN_DRAG_SOURCE;

/** Moves a window and waits until the X server reports it there. */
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

/** Starts the drag source offering `files`; its window shows once it says "ready <id>". */
export function startDragSource(files) {
  const child = spawn(DRAG_SOURCE, ["drag source", ...files], { stdio: ["ignore", "pipe", "inherit"] });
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

/**
 * A press on the source, small steps until GTK reports the drag begun, a path to the target,
 * small moves over it until `readyToDrop` (the target answered motion), then the release.
 */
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

/** Drags `paths` from the stand-in file manager onto the screen point `to` of the Vorn window. */
export async function dropFiles(driver, paths, to) {
  const source = startDragSource(paths);
  try {
    const id = await source.windowId();
    await place(id, 20, 20);
    await driver.executeScript(() => {
      if (window.__dragOvers === undefined) {
        window.__dragOvers = 0;
        window.addEventListener("dragover", () => { window.__dragOvers += 1; }, true);
      }
    });
    const before = await driver.executeScript(() => window.__dragOvers);
    const ready = async () => (await driver.executeScript(() => window.__dragOvers)) > before;
    await dragAndDrop(source, { x: 80, y: 120 }, to, ready);
  } finally {
    source.stop();
  }
}
