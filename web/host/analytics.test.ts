// own-modules: it mocks modules and replaces globals.
import { afterEach, describe, expect, it, vi } from "vitest";
import { MemoryStorage } from "../testing/fixtures";

const fetchMock = vi.hoisted(() => vi.fn());
vi.mock("./hostFetch", () => ({ hostFetch: fetchMock }));

const STATS = {
  statsUrl: "https://stats.example/mp/collect",
  statsMeasurementId: "G-TEST1",
  statsApiSecret: "abc+def/ghi=jklmnopqrs",
};

afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
  fetchMock.mockReset();
});

async function launch({ analytics = null as string | null, services = STATS as object, hash = "" } = {}) {
  const storage = new MemoryStorage();
  if (analytics) storage.setItem("vorn_desktop_prefs_v1", JSON.stringify({ analytics }));
  vi.stubGlobal("localStorage", storage);
  vi.stubGlobal("__VORN_SERVICES__", services);
  vi.stubGlobal("location", { hash });
  fetchMock.mockResolvedValue(new Response(null, { status: 204 }));
  vi.resetModules();
  return { storage, analytics: await import("./analytics"), prefs: await import("./prefs") };
}

/** Every request posted so far: its address, options and parsed body. */
function posted() {
  return fetchMock.mock.calls.map((call) => ({
    url: call[0] as string,
    init: call[1] as RequestInit,
    body: JSON.parse(String((call[1] as RequestInit).body)) as { client_id: string; non_personalized_ads: boolean; events: { name: string; params: Record<string, unknown> }[] },
  }));
}

describe("consent", () => {
  it.each([[null], ["off"]])("with analytics %s nothing is sent, no id is made, no error uses the budget", async (answer) => {
    const { analytics, storage, prefs } = await launch({ analytics: answer });
    analytics.trackEvent("app_open");
    for (let i = 0; i < 12; i++) analytics.reportAppError("error", new Error("x"));
    expect(fetchMock).not.toHaveBeenCalled();
    expect(storage.getItem("vorn_desktop_install_id")).toBeNull();
    // The budget is still whole once the user agrees.
    prefs.setPrefs({ analytics: "on" });
    for (let i = 0; i < 12; i++) analytics.reportAppError("error", new Error("x"));
    expect(fetchMock).toHaveBeenCalledTimes(10);
  });

  it("a build without statistics settings sends nothing, even with consent", async () => {
    for (const services of [{}, { ...STATS, statsApiSecret: "" }, { ...STATS, statsUrl: "" }]) {
      const { analytics } = await launch({ analytics: "on", services });
      analytics.trackEvent("app_open");
      expect(fetchMock).not.toHaveBeenCalled();
    }
  });
});

describe("the collection request", () => {
  it("posts one event as JSON with the id, the fixed parameters and the secret percent-encoded", async () => {
    const { analytics, storage } = await launch({ analytics: "on" });
    analytics.trackEvent("conversion", { tool: "merge-pdf", files: 3, mode: "offline" });
    const [request] = posted();
    expect(request!.url).toBe("https://stats.example/mp/collect?measurement_id=G-TEST1&api_secret=abc%2Bdef%2Fghi%3Djklmnopqrs");
    expect(request!.init.method).toBe("POST");
    expect(request!.init.headers).toEqual({ "Content-Type": "application/json" });
    expect(Object.keys(request!.init).sort()).toEqual(["body", "headers", "method"]);
    expect(request!.body).toEqual({
      client_id: storage.getItem("vorn_desktop_install_id"),
      non_personalized_ads: true,
      events: [
        {
          name: "conversion",
          params: {
            engagement_time_msec: 100,
            session_id: analytics.SESSION_ID,
            app_version: "0.4.0",
            platform: "other",
            tool: "merge-pdf",
            files: 3,
            mode: "offline",
          },
        },
      ],
    });
    expect(request!.body.client_id).toMatch(/^\d+\.\d{10}$/);
    expect(analytics.SESSION_ID).toMatch(/^\d{10}$/);
  });

  it("cuts texts to 100 characters, leaves out undefined and lets a given parameter replace a fixed one", async () => {
    const { analytics } = await launch();
    expect(analytics.eventParams({ tool: "x".repeat(150), files: 3, gone: undefined, app_version: "9" })).toEqual({
      engagement_time_msec: 100,
      session_id: analytics.SESSION_ID,
      app_version: "9",
      platform: "other",
      tool: "x".repeat(100),
      files: 3,
    });
  });

  it("a failed send is swallowed and not retried", async () => {
    const { analytics } = await launch({ analytics: "on" });
    fetchMock.mockRejectedValueOnce(new Error("url not allowed"));
    expect(() => analytics.trackEvent("app_open")).not.toThrow();
    await Promise.resolve();
    fetchMock.mockImplementationOnce(() => {
      throw new Error("bridge gone");
    });
    expect(() => analytics.trackEvent("app_open")).not.toThrow();
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });
});

describe("the install id", () => {
  it("is made on first need, kept, and made anew after clearInstallId", async () => {
    const { analytics } = await launch({ analytics: "on" });
    analytics.trackEvent("app_open");
    analytics.trackEvent("screen_view", { screen_name: "home" });
    analytics.clearInstallId();
    analytics.trackEvent("app_open");
    const ids = posted().map((r) => r.body.client_id);
    expect(ids[0]).toBe(ids[1]);
    expect(ids[2]).not.toBe(ids[0]);
  });

  it("is 0.0 when it cannot be stored", async () => {
    const { analytics, storage } = await launch();
    storage.failWrites = true;
    expect(analytics.getInstallId()).toBe("0.0");
  });
});

describe("app_error", () => {
  const stack = `TypeError: x is not a function
    at run (vorn://localhost/assets/merge-pdf-Bx1_a.js:12:5)
    at vorn://localhost/assets/index-9f.js:400:1`;

  it.each([
    ["an error with a stack", Object.assign(new TypeError("secret.pdf is broken"), { stack }), { error_type: "TypeError", at: "assets/merge-pdf-Bx1_a.js:12" }],
    ["an error without a module in its stack", Object.assign(new RangeError("r"), { stack: "RangeError: r\n    at eval (<anonymous>)" }), { error_type: "RangeError" }],
    ["a thrown text", "ann@example.com", { error_type: "string" }],
    ["null", null, { error_type: "object" }],
    ["undefined", undefined, { error_type: "undefined" }],
  ])("%s", async (_, thrown, expected) => {
    const { analytics } = await launch({ analytics: "on", hash: "#/pdf-tools/merge-pdf/" });
    analytics.reportAppError("rejection", thrown);
    const params = posted()[0]!.body.events[0]!.params;
    expect(params).toMatchObject({ kind: "rejection", screen: "#/pdf-tools", ...expected });
    if (!("at" in expected)) expect(params).not.toHaveProperty("at");
    // The error's message is never sent.
    expect(JSON.stringify(params)).not.toMatch(/secret|ann@/);
  });

  it.each([
    ["", "#/"],
    ["#/settings", "#/settings"],
    ["#/pdf-tools/merge-pdf/", "#/pdf-tools"],
    ["#/", "#/"],
  ])("the screen of fragment %j is %j", async (hash, screen) => {
    const { analytics } = await launch();
    expect(analytics.errorScreen(hash)).toBe(screen);
  });

  it("sends at most ten a page; the eleventh sends nothing", async () => {
    const { analytics } = await launch({ analytics: "on" });
    for (let i = 0; i < 11; i++) analytics.reportAppError("error", new Error(String(i)));
    expect(fetchMock).toHaveBeenCalledTimes(10);
    analytics.trackEvent("app_open");
    expect(posted().at(-1)!.body.events[0]!.name).toBe("app_open");
  });
});
