import { afterEach, describe, expect, it, vi } from "vitest";
import { MemoryStorage } from "./testing";

afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
});

async function launch(storage: Storage, host?: { token: string | null; fail?: boolean }) {
  const calls: Array<[string, unknown]> = [];
  vi.stubGlobal("localStorage", storage);
  if (host) {
    vi.stubGlobal("__VORN_HOST__", {
      invoke: (command: string, args?: unknown) => {
        calls.push([command, args]);
        if (command === "session_get") return host.fail ? Promise.reject(new Error("locked")) : Promise.resolve(host.token);
        return Promise.resolve(null);
      },
      invokeBytes: () => Promise.resolve(null),
      listen: () => () => undefined,
    });
  }
  vi.resetModules();
  const session = await import("./session");
  return { session, calls };
}

describe("session store", () => {
  it("makes a device id of the documented form on a first start and keeps it", async () => {
    const storage = new MemoryStorage();
    const { session } = await launch(storage);
    const id = session.getSession().deviceId;
    expect(id).toMatch(/^dev-[0-9a-f]{32}$/);
    session.saveSession();
    const again = await launch(storage);
    expect(again.session.getSession().deviceId).toBe(id);
  });

  it("never writes the token to local storage", async () => {
    const storage = new MemoryStorage();
    const { session } = await launch(storage);
    session.saveSession({ ...session.getSession(), token: "secret", email: "a@b.c" });
    expect(JSON.parse(storage.getItem("vorn_desktop_state_v1") ?? "{}")).toMatchObject({ token: null, email: "a@b.c" });
  });

  it("restores the token from the credential store", async () => {
    const { session, calls } = await launch(new MemoryStorage(), { token: "tok" });
    await session.restoreSessionToken();
    expect(session.getSession().token).toBe("tok");
    expect(calls.map(([c]) => c)).toEqual(["session_get"]);
  });

  it("moves a token still found in the stored record into the credential store", async () => {
    const storage = new MemoryStorage();
    storage.setItem("vorn_desktop_state_v1", JSON.stringify({ token: "old", email: "a@b.c", deviceId: "dev-1", me: null }));
    const { session, calls } = await launch(storage, { token: null });
    await session.restoreSessionToken();
    expect(calls).toEqual([
      ["session_get", {}],
      ["session_set", { token: "old" }],
    ]);
    expect(session.getSession().token).toBe("old");
    expect(JSON.parse(storage.getItem("vorn_desktop_state_v1") ?? "{}").token).toBeNull();
  });

  it("counts a failed session_get as no token", async () => {
    const { session } = await launch(new MemoryStorage(), { token: null, fail: true });
    await expect(session.restoreSessionToken()).resolves.toBeUndefined();
    expect(session.getSession().token).toBeNull();
  });

  it("falls back to the default record for an unreadable value", async () => {
    const storage = new MemoryStorage();
    storage.setItem("vorn_desktop_state_v1", "[1,2");
    const { session } = await launch(storage);
    expect(session.getSession()).toMatchObject({ token: null, email: null, me: null });
  });
});
