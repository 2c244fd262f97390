// @vitest-environment happy-dom
// own-modules: it replaces globals.
import { afterEach, describe, expect, it, vi } from "vitest";
import { interfaceFaceLoaded, runStartup } from "./startup";

afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
});

describe("runStartup", () => {
  it("starts host services, then error reporting, then the session restore, and renders after it settled", async () => {
    const order: string[] = [];
    let settle: () => void = () => undefined;
    const done = runStartup({
      startInsideHost: () => order.push("inside host"),
      installErrorReporting: () => order.push("error reporting"),
      restoreSessionToken: () => {
        order.push("restore");
        return new Promise<void>((resolve) => (settle = resolve));
      },
      render: () => order.push("render"),
    });
    await Promise.resolve();
    expect(order).toEqual(["inside host", "error reporting", "restore"]);
    settle();
    await done;
    expect(order).toEqual(["inside host", "error reporting", "restore", "render"]);
  });

  it("renders only once both the restore and the interface face settled, whichever is last", async () => {
    for (const last of ["restore", "face"]) {
      const render = vi.fn();
      let settleRestore: () => void = () => undefined;
      let settleFace: () => void = () => undefined;
      const done = runStartup({
        startInsideHost: () => undefined,
        installErrorReporting: () => undefined,
        restoreSessionToken: () => new Promise<void>((resolve) => (settleRestore = resolve)),
        interfaceFace: () => new Promise<void>((resolve) => (settleFace = resolve)),
        render,
      });
      const [first, second] = last === "face" ? [settleRestore, settleFace] : [settleFace, settleRestore];
      first();
      await new Promise((r) => setTimeout(r, 0));
      expect(render, last).not.toHaveBeenCalled();
      second();
      await done;
      expect(render, last).toHaveBeenCalledOnce();
    }
  });

  it("renders also when the restore fails", async () => {
    const render = vi.fn();
    await runStartup({
      startInsideHost: () => undefined,
      installErrorReporting: () => undefined,
      restoreSessionToken: () => Promise.reject(new Error("keyring locked")),
      render,
    });
    expect(render).toHaveBeenCalledOnce();
  });
});

describe("interfaceFaceLoaded", () => {
  const fontSet = (status: FontFaceSetLoadStatus, ready: Promise<unknown>) => ({ status, ready }) as unknown as FontFaceSet;

  it("settles at once without faces to wait for, when the faces arrive, and at the bound when they never do", async () => {
    vi.useFakeTimers();
    try {
      const seen: string[] = [];
      void interfaceFaceLoaded(undefined).then(() => seen.push("no font set"));
      void interfaceFaceLoaded(fontSet("loaded", new Promise(() => undefined))).then(() => seen.push("loaded"));
      let arrive: () => void = () => undefined;
      void interfaceFaceLoaded(fontSet("loading", new Promise<void>((r) => (arrive = r)))).then(() => seen.push("arrived"));
      void interfaceFaceLoaded(fontSet("loading", new Promise(() => undefined))).then(() => seen.push("bound"));
      await vi.advanceTimersByTimeAsync(0);
      expect(seen).toEqual(["no font set", "loaded"]);
      arrive();
      await vi.advanceTimersByTimeAsync(10);
      expect(seen).toEqual(["no font set", "loaded", "arrived"]);
      await vi.advanceTimersByTimeAsync(300);
      expect(seen).toEqual(["no font set", "loaded", "arrived", "bound"]);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("startInterface inside the host", () => {
  it("asks for the update check before session_get and draws nothing until session_get answered", async () => {
    const calls: string[] = [];
    let answerSession: (token: string | null) => void = () => undefined;
    vi.stubGlobal("__VORN_HOST__", {
      invoke: (command: string) => {
        calls.push(command);
        if (command === "session_get") return new Promise((resolve) => (answerSession = resolve));
        return Promise.resolve(null);
      },
      invokeBytes: () => Promise.resolve(null),
      listen: () => () => undefined,
    });
    vi.stubGlobal("__VORN_OS_INFO__", { platform: "linux", version: "12", arch: "x86_64" });
    vi.stubGlobal("__VORN_SERVICES__", { updatesConfigured: true });
    vi.resetModules();
    const { startInterface } = await import("./startup");
    const root = document.createElement("div");
    document.body.append(root);
    const started = startInterface(root);
    await Promise.resolve();
    expect(calls).toEqual(["plugin:updater|check", "session_get"]);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(root.childElementCount).toBe(0);
    answerSession("tok");
    await started;
    await vi.waitFor(() => expect(root.querySelector(".sidebar")).not.toBeNull());
    root.remove();
  });
});
