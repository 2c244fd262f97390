// What the scripted print path of test builds printed: each print request of the page is
// written as printed-<n>.pdf into the dialog script's folder and logged as {kind: "print"}.
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { readFile } from "node:fs/promises";
import path from "node:path";

import { waitFor } from "./harness.mjs";

const run = (cmd, ...args) => execFileSync(cmd, args, { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });

export const pageCount = (file) => Number(/^Pages:\s+(\d+)/m.exec(run("pdfinfo", file))[1]);

/** The pictures a printed file holds. */
export const imageCount = (file) => run("pdfimages", "-list", file).trim().split("\n").length - 2;

async function printRequests(script) {
  const text = await readFile(path.join(script, "requests.jsonl"), "utf8").catch(() => "");
  return text.trim().split("\n").filter(Boolean).map((l) => JSON.parse(l)).filter((r) => r.kind === "print");
}

/** Waits for print request number `index` (from 0) and for its file to be complete. */
export async function printedFile(script, index, timeoutMs = 120000) {
  await waitFor(async () => (await printRequests(script)).length > index, "a print request", timeoutMs);
  const file = (await printRequests(script))[index].path;
  // Complete once it ends with its trailer and pdfinfo reads it.
  await waitFor(() => {
    try {
      return existsSync(file) && readFileSync(file).subarray(-1024).includes("%%EOF") && pageCount(file) > 0;
    } catch {
      return false;
    }
  }, "the printed file", timeoutMs);
  return file;
}
