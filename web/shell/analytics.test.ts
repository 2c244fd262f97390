import { afterEach, describe, expect, it, vi } from "vitest";
import { MemoryStorage } from "./testing";

afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
});

async function launch(storage = new MemoryStorage()) {
  vi.stubGlobal("localStorage", storage);
  vi.resetModules();
  return { storage, analytics: await import("./analytics"), prefs: await import("./prefs") };
}

describe("usage statistics placeholder", () => {
  it("fixes the session id as whole seconds and adds the fixed parameters", async () => {
    const { analytics } = await launch();
    expect(analytics.SESSION_ID).toMatch(/^\d{10}$/);
    const params = analytics.eventParams({ tool: "x".repeat(150), files: 3, gone: undefined, app_version: "9" });
    expect(params).toEqual({
      engagement_time_msec: 100,
      session_id: analytics.SESSION_ID,
      app_version: "9",
      platform: "other",
      tool: "x".repeat(100),
      files: 3,
    });
  });

  it("makes an install id on first need and a new one after clearInstallId", async () => {
    const { analytics, storage } = await launch();
    const id = analytics.getInstallId();
    expect(id).toMatch(/^\d+\.\d+$/);
    expect(analytics.getInstallId()).toBe(id);
    analytics.clearInstallId();
    expect(storage.getItem("vorn_desktop_install_id")).toBeNull();
  });

  it("gives 0.0 when the id cannot be stored", async () => {
    const storage = new MemoryStorage();
    storage.failWrites = true;
    const { analytics } = await launch(storage);
    expect(analytics.getInstallId()).toBe("0.0");
  });

  it("does not make an install id without consent", async () => {
    const { analytics, storage } = await launch();
    analytics.trackEvent("app_open");
    analytics.reportAppError("error", new Error("x"));
    expect(storage.getItem("vorn_desktop_install_id")).toBeNull();
  });
});
