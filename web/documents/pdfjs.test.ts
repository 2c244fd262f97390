// own-modules: it mocks modules.
import { afterEach, describe, expect, test, vi } from "vitest";

// Every loading task pdf.js starts holds a parser thread and a copy of the file until it is
// destroyed; the fake counts the ones still alive. `outcome` decides how the next load ends.
let outcome: (signal: { abort: () => void }) => Promise<unknown>;
const live = new Set<object>();
vi.mock("pdfjs-dist", () => ({
  GlobalWorkerOptions: {},
  getDocument: () => {
    let fail: (failure: unknown) => void = () => {};
    const task = {
      promise: undefined as unknown as Promise<unknown>,
      destroy: vi.fn(async () => {
        live.delete(task);
        fail(Object.assign(new Error("Worker was destroyed"), { name: "AbortException" }));
      }),
    };
    live.add(task);
    task.promise = new Promise((resolve, reject) => {
      fail = reject;
      outcome({ abort: () => controller.abort() }).then(resolve, reject);
    });
    return task;
  },
}));

const { closePdf, openPdf } = await import("./pdfjs");

let controller = new AbortController();
const named = (name: string, extra: object = {}) => Object.assign(new Error(name), { name, ...extra });

afterEach(() => {
  live.clear();
  controller = new AbortController();
});

describe("a PDF that does not open leaves no loading task behind", () => {
  test.each([
    ["no password for a locked file", undefined, async () => Promise.reject(named("PasswordException", { code: 1 })), "password"],
    ["a wrong password", "nope", async () => Promise.reject(named("PasswordException", { code: 2 })), "password"],
    ["a damaged file", undefined, async () => Promise.reject(named("InvalidPDFException")), "invalid_file"],
    ["any other throw", undefined, async () => Promise.reject(new TypeError("x is not a function")), "invalid_file"],
    ["cancelled while opening", undefined, ({ abort }: { abort: () => void }) => (setTimeout(abort, 0), new Promise(() => {})), "cancelled"],
  ])("%s", async (_, password, how, code) => {
    outcome = how;
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const failure = await openPdf(new Uint8Array([1]), { password, signal: controller.signal, name: "a.pdf" }).catch((e: unknown) => e);
    expect((failure as { code?: string }).code).toBe(code);
    expect(live.size).toBe(0);
  });

  test("an opened document lives until it is closed", async () => {
    const doc = { numPages: 1 };
    outcome = async () => doc;
    const opened = await openPdf(new Uint8Array([1]));
    expect(live.size).toBe(1);
    closePdf(Object.assign(opened, { loadingTask: [...live][0] }));
    expect(live.size).toBe(0);
  });
});
