// Without a display, Vorn runs on a virtual one in a D-Bus session of its own. That session's
// keyring must be unlocked: a keyring from the desktop, locked, would ask for its password on
// a display no one sees, and the interface, which waits for the stored session, would never draw.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdir, mkdtemp } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";

import { ARTIFACTS, BINARY, hostCall, startVorn } from "./harness.mjs";

const VIRTUAL_SESSION = new URL("../../scripts/virtual-session", import.meta.url).pathname;

// Inside the session: start Vorn, then look at the middle of its window until it has drawn.
const LOOK = `
  "$VORN_BINARY" >/dev/null 2>&1 &
  vorn=$!
  colours=0
  for _ in $(seq 1 60); do
    sleep 0.5
    import -window root "$SHOT" 2>/dev/null || continue
    colours=$(convert "$SHOT" -crop 800x500+300+250 -format %k info:)
    ((colours > 50)) && break
  done
  echo "colours $colours"
  kill "$vorn"
`;

test("a virtual session draws the interface though the desktop's keyring is locked", async () => {
  // A session token in this home's login keyring, as a desktop session would have left it.
  const vorn = await startVorn();
  try {
    assert.deepEqual(await hostCall(vorn.driver, "session_set", { token: "from the desktop" }),
                     { ok: true, value: null });
  } finally {
    await vorn.quit();
  }

  await mkdir(ARTIFACTS, { recursive: true });
  const shot = path.join(ARTIFACTS, "virtual-session.png");
  const env = { ...process.env, VORN_BINARY: BINARY, SHOT: shot,
                XDG_RUNTIME_DIR: await mkdtemp(path.join(os.tmpdir(), "runtime-")) };
  for (const name of ["DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "GNOME_KEYRING_CONTROL", "SSH_AUTH_SOCK"]) {
    delete env[name];
  }
  const out = await new Promise((resolve, reject) => {
    const child = spawn(VIRTUAL_SESSION, ["bash", "-c", LOOK], { env, stdio: ["ignore", "pipe", "ignore"] });
    let text = "";
    child.stdout.on("data", (d) => { text += d; });
    const timer = setTimeout(() => child.kill("SIGKILL"), 90000);
    child.on("error", reject);
    child.on("exit", () => { clearTimeout(timer); resolve(text); });
  });
  const colours = Number(out.match(/colours (\d+)/)?.[1] ?? 0);
  assert.ok(colours > 50, `the window's middle has ${colours} colours (see ${shot})`);
});
