// own-modules: it mocks modules and replaces globals.
import { afterEach, describe, expect, it, vi } from "vitest";
import { MemoryStorage } from "../testing/fixtures";

// The events sent; each send settles when `sendSettles` says so (at once unless a test holds it).
const trackMock = vi.hoisted(() => vi.fn());
const sendSettles = vi.hoisted(() => ({ hold: false, release: () => undefined as void }));
vi.mock("./analytics", () => ({
  sendEvent: (...args: unknown[]) => {
    trackMock(...args);
    if (!sendSettles.hold) return Promise.resolve();
    return new Promise<void>((resolve) => (sendSettles.release = resolve));
  },
}));

const SIX_HOURS = 21_600_000;

interface FakeHost {
  /** What check_update answers, in turn; the last one repeats. An Error rejects. */
  checks: unknown[];
  /** The button label ask_yes_no answers; an Error rejects. */
  answer: unknown;
  /** The events apply_update delivers, then its answer (an Error rejects). */
  install: { events: unknown[]; result?: unknown };
  calls: { command: string; args: Record<string, unknown> }[];
}

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.resetModules();
  trackMock.mockReset();
  sendSettles.hold = false;
});

const UPDATE = { rid: 7, currentVersion: "0.4.0", version: "0.5.0", date: null, body: "  Faster merges.\n" };

async function launch(host: Partial<FakeHost> = {}, { configured = true } = {}) {
  const fake: FakeHost = { checks: [null], answer: "Later", install: { events: [] }, calls: [], ...host };
  const channels = new Map<string, (payload: unknown) => void>();
  let checkIndex = 0;
  const answer = (value: unknown) => (value instanceof Error ? Promise.reject(value) : Promise.resolve(value));
  vi.stubGlobal("__VORN_HOST__", {
    invoke: async (command: string, args: Record<string, unknown> = {}) => {
      fake.calls.push({ command, args });
      switch (command) {
        case "plugin:updater|check":
          return answer(fake.checks[Math.min(checkIndex++, fake.checks.length - 1)]);
        case "plugin:dialog|message":
          return answer(fake.answer);
        case "plugin:updater|download_and_install":
          for (const event of fake.install.events) channels.get(String(args.onEvent))?.(event);
          return answer(fake.install.result ?? null);
        default:
          return null;
      }
    },
    listen: (channel: string, callback: (payload: unknown) => void) => {
      channels.set(channel, callback);
      return () => channels.delete(channel);
    },
  });
  vi.stubGlobal("__VORN_SERVICES__", { updatesConfigured: configured });
  vi.stubGlobal("localStorage", new MemoryStorage());
  vi.resetModules();
  const updates = await import("./updates");
  const seen: unknown[] = [];
  updates.subscribeUpdateState(() => seen.push(updates.getUpdateState()));
  const commands = () => fake.calls.map((c) => c.command);
  return { updates, fake, seen, commands };
}

/** Lets every settled promise run its continuations. */
const settle = () => vi.advanceTimersByTimeAsync(0);

describe("the schedule", () => {
  it("checks at start and again every six hours while nothing is found", async () => {
    vi.useFakeTimers({ now: new Date("2026-12-16T09:00:00Z") });
    const { updates, commands } = await launch({ checks: [null] });
    updates.startUpdateChecks();
    await settle();
    expect(commands()).toEqual(["plugin:updater|check"]);
    expect(updates.getUpdateState()).toEqual({ status: "none", checkedAt: Date.parse("2026-12-16T09:00:00Z") });
    await vi.advanceTimersByTimeAsync(SIX_HOURS - 1);
    expect(commands()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(commands()).toEqual(["plugin:updater|check", "plugin:updater|check"]);
  });

  it("after a failed check the next one runs six hours later", async () => {
    vi.useFakeTimers();
    const { updates, commands } = await launch({ checks: [new Error("offline"), null] });
    updates.startUpdateChecks();
    await settle();
    expect(updates.getUpdateState()).toEqual({
      status: "error",
      message: "Couldn't reach the update server. Check your connection and try again.",
    });
    await vi.advanceTimersByTimeAsync(SIX_HOURS);
    expect(commands()).toEqual(["plugin:updater|check", "plugin:updater|check"]);
    expect(updates.getUpdateState().status).toBe("none");
  });

  it("'Later' asks once: the update waits on About and the six-hourly checks stay quiet", async () => {
    vi.useFakeTimers();
    const { updates, fake, commands } = await launch({ checks: [UPDATE], answer: "Later" });
    updates.startUpdateChecks();
    await settle();
    expect(fake.calls[1]).toEqual({
      command: "plugin:dialog|message",
      args: {
        message: "Vorn 0.5.0 is available. Install it now? Vorn restarts when it's done.",
        title: "Update Vorn",
        buttons: { OkCancelCustom: ["Install and restart", "Later"] },
      },
    });
    expect(updates.getUpdateState()).toEqual({ status: "available", version: "0.5.0", notes: "Faster merges." });
    await vi.advanceTimersByTimeAsync(3 * SIX_HOURS);
    expect(commands()).toEqual(["plugin:updater|check", "plugin:dialog|message"]);
  });

  it("a failed question counts as 'Later'", async () => {
    vi.useFakeTimers();
    const { updates, commands } = await launch({ checks: [UPDATE], answer: new Error("no window") });
    updates.startUpdateChecks();
    await settle();
    expect(commands()).toEqual(["plugin:updater|check", "plugin:dialog|message"]);
    expect(updates.getUpdateState().status).toBe("available");
  });

  it("'Install and restart' installs with progress and relaunches, without the update_installed event", async () => {
    vi.useFakeTimers();
    const { updates, fake, seen, commands } = await launch({
      checks: [UPDATE],
      answer: "Install and restart",
      install: {
        events: [
          { event: "Started", data: { contentLength: 1000 } },
          { event: "Progress", data: { chunkLength: 400 } },
          { event: "Progress", data: { chunkLength: 600 } },
          { event: "Finished" },
        ],
      },
    });
    updates.startUpdateChecks();
    await settle();
    expect(commands()).toEqual([
      "plugin:updater|check",
      "plugin:dialog|message",
      "plugin:updater|download_and_install",
      "plugin:process|restart",
    ]);
    expect(fake.calls[2]!.args.rid).toBe(7);
    const downloading = seen.filter((s) => (s as { status: string }).status === "downloading");
    expect(downloading.map((s) => [(s as { done: number }).done, (s as { total: number | null }).total])).toEqual([
      [0, null],
      [0, 1000],
      [400, 1000],
      [1000, 1000],
      [1000, 1000],
    ]);
    expect(updates.getUpdateState()).toEqual({ status: "ready", version: "0.5.0", notes: "Faster merges." });
    expect(trackMock).not.toHaveBeenCalled();
  });
});

describe("the manual operations", () => {
  it("a failed install shows its message; checking again finds the same update", async () => {
    const { updates, commands } = await launch({ checks: [UPDATE], install: { events: [], result: new Error("signature") } });
    await updates.checkForUpdate();
    await updates.installUpdate();
    expect(updates.getUpdateState()).toEqual({ status: "error", message: "The update didn't install. Try again in a minute." });
    expect(await updates.checkForUpdate()).toEqual(UPDATE);
    expect(updates.getUpdateState().status).toBe("available");
    expect(commands().filter((c) => c === "plugin:process|restart")).toEqual([]);
  });

  it("a check while downloading or ready changes nothing and answers the kept update", async () => {
    const { updates, commands } = await launch({ checks: [UPDATE] });
    await updates.checkForUpdate();
    await updates.installUpdate();
    expect(updates.getUpdateState().status).toBe("ready");
    expect(await updates.checkForUpdate()).toEqual(UPDATE);
    expect(commands().filter((c) => c === "plugin:updater|check")).toHaveLength(1);
  });

  it("without a kept update, install does nothing", async () => {
    const { updates, commands } = await launch({ checks: [null] });
    await updates.checkForUpdate();
    await updates.installUpdate();
    expect(commands()).toEqual(["plugin:updater|check"]);
    expect(updates.getUpdateState().status).toBe("none");
  });

  it("a build without update settings says so and never asks the host", async () => {
    const { updates, commands } = await launch({ checks: [UPDATE] }, { configured: false });
    updates.startUpdateChecks();
    await updates.checkForUpdate();
    expect(updates.getUpdateState()).toEqual({ status: "error", message: "Updates are not set up in this build of Vorn." });
    expect(commands()).toEqual([]);
  });

  it("restart relaunches in any state; only from ready it sends update_installed", async () => {
    const { updates, commands } = await launch({ checks: [UPDATE] });
    await updates.restartToUpdate();
    expect(commands()).toEqual(["plugin:process|restart"]);
    expect(trackMock).not.toHaveBeenCalled();
    await updates.checkForUpdate();
    await updates.installUpdate();
    await updates.restartToUpdate();
    expect(trackMock.mock.calls).toEqual([["update_installed", { to_version: "0.5.0" }]]);
    expect(commands().at(-1)).toBe("plugin:process|restart");
  });

  it("relaunches once the update_installed event was sent, or after 2 seconds without an answer", async () => {
    const { updates, commands } = await launch({ checks: [UPDATE] });
    await updates.checkForUpdate();
    await updates.installUpdate();
    vi.useFakeTimers();
    sendSettles.hold = true;
    const answered = updates.restartToUpdate();
    await vi.advanceTimersByTimeAsync(500);
    expect(commands().at(-1)).not.toBe("plugin:process|restart");
    sendSettles.release();
    await answered;
    expect(commands().at(-1)).toBe("plugin:process|restart");

    const silent = updates.restartToUpdate();
    await vi.advanceTimersByTimeAsync(1_900);
    expect(commands().filter((c) => c === "plugin:process|restart")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(100);
    await silent;
    expect(commands().filter((c) => c === "plugin:process|restart")).toHaveLength(2);
  });
});

describe("outside the host", () => {
  it("a check says that updates are checked in the installed app", async () => {
    vi.stubGlobal("__VORN_SERVICES__", {});
    vi.resetModules();
    const updates = await import("./updates");
    expect(await updates.checkForUpdate()).toBeNull();
    expect(updates.getUpdateState()).toEqual({ status: "error", message: "Updates are checked in the installed app." });
  });
});
