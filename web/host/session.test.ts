// own-modules: it mocks modules and replaces globals.
import { afterEach, describe, expect, it, vi } from "vitest";
import { MemoryStorage } from "../testing/fixtures";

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

// The account service answers through a stubbed hostFetch: path → [status, body] or "drop".
async function withService(answers: Record<string, Array<[number, unknown] | "drop">>, stored?: Partial<Record<string, unknown>>) {
  const storage = new MemoryStorage();
  if (stored) storage.setItem("vorn_desktop_state_v1", JSON.stringify({ deviceId: "dev-1", me: null, email: null, token: null, ...stored }));
  const requests: Array<{ path: string; init: RequestInit }> = [];
  vi.doMock("./hostFetch", async (original) => ({
    ...(await original<typeof import("./hostFetch")>()),
    hostFetch: async (url: string, init: RequestInit) => {
      const path = url.replace(/^.*?\/desktop/, "/desktop");
      requests.push({ path, init });
      const next = answers[path]?.shift();
      if (!next || next === "drop") throw new Error("connection refused");
      return new Response(JSON.stringify(next[1]), { status: next[0] });
    },
  }));
  const { session } = await launch(storage);
  const writes: string[] = [];
  const setItem = storage.setItem.bind(storage);
  storage.setItem = (key: string, value: string) => {
    writes.push(key);
    setItem(key, value);
  };
  return { session, requests, storage, writes };
}

describe("account operations", () => {
  afterEach(() => vi.doUnmock("./hostFetch"));

  it("signs in with the code: token and address from the answer, then the account", async () => {
    const { session, requests } = await withService({
      "/desktop/auth/verify": [[200, { token: "tok-1", email: "Ann@Example.com" }]],
      "/desktop/me": [[200, { plan: "pro" }]],
    });
    await session.verifySignInCode("ann@example.com", "123456", "windows", "Windows PC");
    expect(session.getSession()).toMatchObject({ token: "tok-1", email: "Ann@Example.com", me: { plan: "pro" }, unreachable: false });
    expect(JSON.parse(String(requests[0]?.init.body))).toEqual({
      email: "ann@example.com",
      code: "123456",
      deviceId: session.getSession().deviceId,
      deviceName: "Windows PC",
      platform: "windows",
      appVersion: "0.4.0",
    });
  });

  it("runs one refresh for two triggers, and a 401 drops the token but keeps the address", async () => {
    const { session, requests } = await withService({ "/desktop/me": [[401, { error: "unauthorized" }]] }, { token: "t", email: "a@b.c" });
    const [a, b] = await Promise.all([session.refreshAccount(), session.refreshAccount()]);
    expect([a, b]).toEqual([null, null]);
    expect(requests).toHaveLength(1);
    expect(session.getSession()).toMatchObject({ token: null, email: "a@b.c", deviceId: "dev-1" });
  });

  it("marks the account unreachable once for two offline refreshes and keeps the last answer", async () => {
    const { session, writes } = await withService({ "/desktop/me": ["drop", "drop"] }, { token: "t", me: { plan: "pro" } });
    expect(await session.refreshAccount()).toEqual({ plan: "pro" });
    expect(await session.refreshAccount()).toEqual({ plan: "pro" });
    expect(session.getSession().unreachable).toBe(true);
    expect(writes.filter((k) => k === "vorn_desktop_state_v1")).toHaveLength(1);
  });

  it("signs out locally when the service is unreachable; the device id stays", async () => {
    const { session } = await withService({ "/desktop/auth/logout": ["drop"] }, { token: "t", email: "a@b.c" });
    await session.signOut();
    expect(session.getSession()).toMatchObject({ token: null, email: null, me: null, lastSyncAt: 0, deviceId: "dev-1" });
  });

  it.each([
    [[200, { tokens: ["ct-1", "ct-2"] }] as const, "ct-1"],
    [[200, { tokens: [""] }] as const, ["server", "Something went wrong on our side. Please try again."]],
    ["drop" as const, ["network", "You're offline. Online tools need the internet."]],
    [[401, {}] as const, ["server", "Sign in again to use the online tools."]],
    [[500, {}] as const, ["server", "Something went wrong on our side. Please try again."]],
  ])("the conversion token for %j", async (reply, expected) => {
    const { session, requests } = await withService({ "/desktop/tokens": [reply as [number, unknown] | "drop"] }, { token: "t" });
    const outcome = await session.requestConversionToken({ tool: "doc-to-pdf" }).catch((e: { code: string; userMessage: string }) => [e.code, e.userMessage]);
    expect(outcome).toEqual(expected);
    expect(JSON.parse(String(requests[0]?.init.body))).toEqual({ count: 1, tool: "doc-to-pdf" });
    expect(session.getSession().token).toBe("t");
  });
});
