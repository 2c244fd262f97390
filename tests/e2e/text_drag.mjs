// Dragging text from another program onto the window: a GTK drag source offering a file's text,
// driven with xdotool as a person drags a selection out of an editor.
import assert from "node:assert/strict";
import { place, startTextDragSource } from "./file_drag.mjs";
import { windowGeometry, xdotool } from "./harness.mjs";

const moveTo = (x, y) => xdotool("mousemove", x, y, "sleep", "0.03");

/**
 * Drags the text of `textFile` onto the centre of the page element `selector` of the Vorn window
 * and releases it once the page has seen a dragover there; resolves with the time of the release.
 */
export async function dropTextOn(driver, vornWindow, selector, textFile) {
  const box = await driver.executeScript(`
    const el = document.querySelector(arguments[0]);
    if (!el) return null;
    window.__textDragOvers = 0;
    window.addEventListener("dragover", (e) => { if (e.target.closest?.(arguments[0])) window.__textDragOvers += 1; }, true);
    const r = el.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`, selector);
  assert.ok(box, `no ${selector} on the page`);
  const g = await windowGeometry(vornWindow);
  const to = { x: Math.round(g.x + box.x), y: Math.round(g.y + box.y) };
  const source = startTextDragSource(textFile);
  try {
    await place((await source.waitFor("ready ", 10000)).split(" ")[1], 20, 20);
    const from = { x: 80, y: 120 };
    await xdotool("mousemove", from.x, from.y, "sleep", "0.1", "mousedown", "1", "sleep", "0.1");
    let began = false;
    source.waitFor("begin", 5000).then(() => { began = true; }, () => {});
    for (let i = 1; i <= 40 && !began; i++) await moveTo(from.x + 2 * i, from.y);
    await source.waitFor("begin", 2000);
    for (let i = 1; i <= 20; i++) {
      await moveTo(Math.round(from.x + 40 + ((to.x - from.x - 40) * i) / 20), Math.round(from.y + ((to.y - from.y) * i) / 20));
    }
    const deadline = Date.now() + 5000;
    for (let i = 0; !(await driver.executeScript("return window.__textDragOvers")); i++) {
      if (Date.now() > deadline) throw new Error("the drop target never answered the drag");
      await moveTo(to.x + (i % 2 ? 2 : -2), to.y);
    }
    await xdotool("mousemove", to.x, to.y, "sleep", "0.1");
    const released = Date.now();
    await xdotool("mouseup", "1");
    // The end comes once the window has taken the text, however long that takes.
    await source.waitFor("end", 120000);
    return released;
  } finally {
    source.stop();
  }
}
