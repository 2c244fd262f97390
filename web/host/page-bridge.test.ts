// The bridge the host injects at document start, run here as the page runs it: its script is
// taken from the host's source, with fetch, the window and the page's address played by fakes.
import { readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";

const source = readFileSync(path.join(import.meta.dirname, "../../src/shell/page_scripts.cpp"), "utf8");
const bridge = /kBridge = R"js\(([\s\S]*?)\)js";/.exec(source)![1]!;

interface Bridge {
  invoke(command: string, args?: unknown): Promise<unknown>;
  invokeBytes(command: string, body: Uint8Array, headers?: Record<string, string>): Promise<unknown>;
}

// A page at `origin`, top frame or not, whose host answers session_get with the token it
// holds at the time the request arrives, and stores session_set's.
function page({ origin = "vorn://localhost", top = true } = {}) {
  let token = "stored";
  const asked: string[] = [];
  const fetch = async (url: string, init: { body: string }) => {
    const command = decodeURIComponent(url.replace("ipc://localhost/", ""));
    asked.push(command);
    if (command === "session_set") token = (JSON.parse(init.body) as { token: string }).token;
    const value = command === "session_get" ? token : null;
    // A refused write, with and without the reason the host names beside its text.
    if (command === "plugin:fs|write_file") {
      const reason = (init as { headers?: Record<string, string> }).headers?.path === "full" ? "disk_full" : null;
      return {
        ok: false,
        headers: { get: (name: string) => (name === "Vorn-Reason" ? reason : "text/plain") },
        json: async () => null,
        text: async () => "failed to write file at path",
      };
    }
    return {
      ok: true,
      headers: { get: () => "application/json" },
      json: async () => value,
      text: async () => "",
    };
  };
  const window: Record<string, unknown> = {};
  window.top = top ? window : {};
  new Function("window", "fetch", "location", "Blob", bridge)(window, fetch, { origin }, Blob);
  return { host: window.__VORN_HOST__ as Bridge, asked };
}

describe("the bridge's early session request", () => {
  it("answers the page's first session_get with the request sent at document start", async () => {
    const { host, asked } = page();
    expect(asked).toEqual(["session_get"]);
    await expect(host.invoke("session_get")).resolves.toBe("stored");
    expect(asked).toEqual(["session_get"]);
    // Only once: a later read asks the host again.
    await expect(host.invoke("session_get")).resolves.toBe("stored");
    expect(asked).toEqual(["session_get", "session_get"]);
  });

  it.each([
    ["a write", (h: Bridge) => h.invoke("session_set", { token: "fresh" }), "fresh"],
    ["another command", (h: Bridge) => h.invoke("app_version"), "stored"],
    ["a raw-bytes command", (h: Bridge) => h.invokeBytes("save_bytes", new Uint8Array([1])), "stored"],
  ])("is dropped once %s went out first", async (_name, first, expected) => {
    const { host, asked } = page();
    await first(host);
    await expect(host.invoke("session_get")).resolves.toBe(expected);
    expect(asked.filter((c) => c === "session_get")).toHaveLength(2);
  });

  it.each([
    ["a frame inside the page", { top: false }],
    ["a page of another origin", { origin: "null" }],
  ])("is not sent by %s", async (_name, options) => {
    const { host, asked } = page(options);
    expect(asked).toEqual([]);
    await expect(host.invoke("session_get")).resolves.toBe("stored");
  });
});

describe("the bridge's rejections", () => {
  it("are the host's text, or {reason, message} whose text is the same when the host names a reason", async () => {
    const { host } = page();
    const plain = await host.invokeBytes("plugin:fs|write_file", new Uint8Array([1]), { path: "x" }).catch((e) => e);
    expect(plain).toBe("failed to write file at path");
    const reasoned = await host.invokeBytes("plugin:fs|write_file", new Uint8Array([1]), { path: "full" }).catch((e) => e);
    expect(reasoned).toMatchObject({ reason: "disk_full", message: "failed to write file at path" });
    expect(String(reasoned)).toBe("failed to write file at path");
  });
});
