// Long Base64 on the system clipboard, made in the page (a test's script arguments would carry
// megabytes through the driver) and put there by a person's click, which writeText needs.
import assert from "node:assert/strict";

import { By, waitFor } from "./harness.mjs";

/** The same bytes in a test and in the page: a PNG signature, then xorshift32 noise. */
export function noise(n) {
  const bytes = new Uint8Array(n);
  bytes.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  for (let i = 8, x = 2463534242; i < n; i++) { x ^= x << 13; x ^= x >>> 17; x ^= x << 5; bytes[i] = x; }
  return bytes;
}

/**
 * Puts the one-line Base64 of `noise(bytes)` on the clipboard, cut or padded with "A" to
 * `chars` characters when given; resolves with its length.
 */
export async function copyBase64(driver, bytes, chars) {
  await driver.executeScript(`
    const [n, chars] = arguments;
    const noise = ${noise.toString()};
    let text = noise(n).toBase64();
    text = chars === null ? text : text.padEnd(chars, "A").slice(0, chars);
    const button = document.createElement("button");
    button.id = "copy-base64";
    button.textContent = "copy";
    button.style = "position:fixed;left:8px;bottom:8px;z-index:99999";
    button.onclick = () => navigator.clipboard.writeText(text).then(() => (window.__copied = text.length), (e) => (window.__copied = String(e)));
    window.__copied = null;
    document.body.append(button);`, bytes, chars ?? null);
  await driver.actions().move({ origin: await driver.findElement(By.id("copy-base64")) }).click().perform();
  const copied = await waitFor(() => driver.executeScript(`return window.__copied`), "the clipboard", 60000);
  assert.equal(typeof copied, "number", `the clipboard took the text: ${copied}`);
  await driver.executeScript(`document.getElementById("copy-base64").remove()`);
  return copied;
}
