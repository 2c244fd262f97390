import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  createSaveFlow,
  DIALOG_FAILED_MESSAGE,
  joinFolder,
  linkActionFor,
  SAVE_BATCH_DELAY_MS,
  saveFailureMessage,
  SaveNotice,
  uniqueSavePath,
  type QueuedDownload,
  type SaveFlowDeps,
} from "./saving";
import { DOWNLOAD_GAP_MS, downloadInTurn } from "./toolSession";

type Call = [string, ...unknown[]];

/** A host with a disk in memory and scripted dialog answers. */
function fakeHost(existing: string[] = []) {
  const disk = new Map<string, Uint8Array>(existing.map((p) => [p, new Uint8Array([0])]));
  const blobs = new Map<string, Uint8Array>();
  const calls: Call[] = [];
  const answers: unknown[] = [];
  const breaks = { write: new Set<string>(), dialog: false, exists: false, reason: undefined as string | undefined };
  const host: SaveFlowDeps["host"] = {
    async chooseSavePath(defaultPath) {
      calls.push(["save", defaultPath]);
      if (breaks.dialog) throw new Error("dialog failed");
      return answers.shift() ?? null;
    },
    async chooseFolder(options) {
      calls.push(["folder", options]);
      if (breaks.dialog) throw new Error("dialog failed");
      return answers.shift() ?? null;
    },
    async pathExists(path) {
      if (breaks.exists) throw new Error("path not allowed");
      return disk.has(path);
    },
    async saveBytes(path, bytes) {
      calls.push(["write", path]);
      if (breaks.write.has(path)) {
        const text = "failed to write file at path: " + path;
        // As the host's bridge rejects: the reason beside a text that is never shown.
        throw breaks.reason ? { reason: breaks.reason, message: text, toString: () => text } : text;
      }
      disk.set(path, bytes);
    },
    async showInFolder(path) {
      calls.push(["reveal", path]);
      throw new Error("no file manager");
    },
    async readBlob(url) {
      const bytes = blobs.get(url);
      if (!bytes) throw new TypeError("Load failed");
      return bytes;
    },
  };
  return { host, disk, blobs, calls, answers, breaks };
}

function setup(options: { existing?: string[]; saveFolder?: string | null; reveal?: boolean; route?: string } = {}) {
  const fake = fakeHost(options.existing);
  let route = options.route ?? "/pdf-tools/merge-pdf/";
  const marked: Array<[string | undefined, readonly string[]]> = [];
  const failures: string[] = [];
  const notice = new SaveNotice();
  const deps: SaveFlowDeps = {
    host: fake.host,
    prefs: () => ({ saveFolder: options.saveFolder ?? null, revealAfterSave: options.reveal ?? false }),
    route: () => route,
    markRunSaved: (tool, paths) => marked.push([tool, paths]),
    scope: notice.scope,
    reportFailure: (message, scope) => {
      failures.push(message);
      notice.show(message, scope);
    },
    log: () => undefined,
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  };
  const flow = createSaveFlow(deps);
  let n = 0;
  const click = (name: string, bytes: number[] = [n + 1]): QueuedDownload => {
    n += 1;
    const download = { url: `blob:vorn://localhost/${n}`, name };
    fake.blobs.set(download.url, new Uint8Array(bytes));
    flow.enqueue(download);
    return download;
  };
  return { ...fake, flow, click, marked, failures, notice, setRoute: (r: string) => (route = r) };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("uniqueSavePath", () => {
  const existsIn = (paths: string[]) => async (p: string) => paths.includes(p);

  it.each([
    ["a free name stays", [], "/out", "scan.pdf", "/out/scan.pdf"],
    ["taken once", ["/out/scan.pdf"], "/out", "scan.pdf", "/out/scan (2).pdf"],
    ["taken twice", ["/out/scan.pdf", "/out/scan (2).pdf"], "/out", "scan.pdf", "/out/scan (3).pdf"],
    ["no extension", ["/out/notes"], "/out", "notes", "/out/notes (2)"],
    ["only a leading dot", ["/out/.env"], "/out", ".env", "/out/.env (2)"],
    ["the last dot counts", ["/out/report.final.pdf"], "/out", "report.final.pdf", "/out/report.final (2).pdf"],
    ["two extensions", ["/out/archive.tar.gz"], "/out", "archive.tar.gz", "/out/archive.tar (2).gz"],
    ["a backslash folder", ["C:\\Docs\\a.pdf"], "C:\\Docs", "a.pdf", "C:\\Docs\\a (2).pdf"],
    ["a folder ending in its separator", [], "/out/", "a.pdf", "/out/a.pdf"],
    ["a numbered name taken: numbered again from its own base", ["/out/x.png", "/out/x (2).png"], "/out", "x (2).png", "/out/x (3).png"],
    ["a numbered name free stays", ["/out/x.png"], "/out", "x (2).png", "/out/x (2).png"],
    ["a numbered name without extension", ["/out/notes (2)"], "/out", "notes (2)", "/out/notes (3)"],
    ["a numbered name skips to the first free number", ["/out/x (7).png", "/out/x (2).png", "/out/x (3).png"], "/out", "x (7).png", "/out/x (4).png"],
    ["words in parentheses are part of the base", ["/out/plan (final).pdf"], "/out", "plan (final).pdf", "/out/plan (final) (2).pdf"],
    ["a number without the space is part of the base", ["/out/x(2).png"], "/out", "x(2).png", "/out/x(2) (2).png"],
  ])("%s", async (_, existing, folder, name, expected) => {
    expect(await uniqueSavePath(folder, name, existsIn(existing))).toBe(expected);
  });

  it("skips names taken by a save in flight, and gives up after (999)", async () => {
    expect(await uniqueSavePath("/out", "a.pdf", existsIn([]), new Set(["/out/a.pdf"]))).toBe("/out/a (2).pdf");
    const all = ["/out/a.pdf", ...Array.from({ length: 998 }, (_, i) => `/out/a (${i + 2}).pdf`)];
    expect(await uniqueSavePath("/out", "a.pdf", existsIn(all.slice(0, -1)))).toBe("/out/a (999).pdf");
    expect(await uniqueSavePath("/out", "a.pdf", existsIn(all))).toBeNull();
  });
});

describe("joinFolder", () => {
  it.each([
    ["/Users/ann/Documents", "/Users/ann/Documents/name.pdf"],
    ["C:\\Users\\ann\\Docs\\", "C:\\Users\\ann\\Docs\\name.pdf"],
    ["C:\\Users\\ann\\Docs", "C:\\Users\\ann\\Docs\\name.pdf"],
    ["/", "/name.pdf"],
  ])("%s", (folder, expected) => expect(joinFolder(folder, "name.pdf")).toBe(expected));
});

describe("linkActionFor", () => {
  it.each([
    ["blob:vorn://localhost/1", "a.pdf", { kind: "save", download: { url: "blob:vorn://localhost/1", name: "a.pdf" } }],
    ["blob:vorn://localhost/1", "", { kind: "save", download: { url: "blob:vorn://localhost/1", name: "file" } }],
    ["blob:vorn://localhost/1", null, { kind: "none" }],
    ["https://example.org/x", null, { kind: "open", url: "https://example.org/x" }],
    ["HTTP://example.org/", "a.html", { kind: "open", url: "HTTP://example.org/" }],
    ["MailTo:help@example.org", null, { kind: "open", url: "MailTo:help@example.org" }],
    ["tel:+123", null, { kind: "none" }],
    ["#/settings", null, { kind: "none" }],
    ["/assets/a.pdf", "a.pdf", { kind: "none" }],
    [null, "a.pdf", { kind: "none" }],
  ])("%s with download %j", (href, download, expected) => {
    expect(linkActionFor(href, download)).toEqual(expected);
  });
});

describe("the save batch", () => {
  it("waits 700 ms after the last click and reads the route then", async () => {
    const s = setup({ route: "/" });
    s.answers.push("/home/ann/a.pdf");
    s.click("a.pdf", [1, 2, 3]);
    await vi.advanceTimersByTimeAsync(SAVE_BATCH_DELAY_MS - 1);
    expect(s.calls).toEqual([]);
    s.setRoute("/pdf-tools/merge-pdf/");
    await vi.advanceTimersByTimeAsync(1);
    expect(s.calls).toEqual([["save", "a.pdf"], ["write", "/home/ann/a.pdf"]]);
    expect([...s.disk.get("/home/ann/a.pdf")!]).toEqual([1, 2, 3]);
    expect(s.marked).toEqual([["merge-pdf", ["/home/ann/a.pdf"]]]);
  });

  // Download all in the host: a loaded machine can hold up one click's dispatch past the quiet
  // time, which must not split the results into a save dialog each.
  it("gathers Download all into one folder choice however slow a click is", async () => {
    const s = setup();
    s.answers.push("/out");
    const names = ["trip-passport-1.jpg", "trip-passport-2.jpg"];
    downloadInTurn(names, (name) => {
      s.click(name);
      if (name === names[0]) vi.advanceTimersByTime(350);
    }, setTimeout, (t) => clearTimeout(t as never), DOWNLOAD_GAP_MS.host);
    await vi.advanceTimersByTimeAsync(3000);
    expect(s.calls).toEqual([
      ["folder", { title: "Choose a folder for 2 files" }],
      ["write", "/out/trip-passport-1.jpg"],
      ["write", "/out/trip-passport-2.jpg"],
    ]);
  });

  it("gathers three clicks 400 ms apart into one folder choice with numbered names", async () => {
    const s = setup({ existing: ["/out/scan.pdf"], saveFolder: "/home/ann/Out" });
    s.answers.push("/out");
    s.click("scan.pdf");
    await vi.advanceTimersByTimeAsync(400);
    s.click("scan.pdf");
    await vi.advanceTimersByTimeAsync(400);
    s.click("other.pdf");
    await vi.advanceTimersByTimeAsync(SAVE_BATCH_DELAY_MS);
    expect(s.calls).toEqual([
      ["folder", { title: "Choose a folder for 3 files", defaultPath: "/home/ann/Out" }],
      ["write", "/out/scan (2).pdf"],
      ["write", "/out/scan (3).pdf"],
      ["write", "/out/other.pdf"],
    ]);
    expect(s.marked).toEqual([["merge-pdf", ["/out/scan (2).pdf", "/out/scan (3).pdf", "/out/other.pdf"]]]);
  });

  it.each([
    ["no save folder", null, "a.pdf"],
    ["a save folder", "/Users/ann/Documents", "/Users/ann/Documents/a.pdf"],
    ["a Windows folder with its separator", "C:\\Users\\ann\\Docs\\", "C:\\Users\\ann\\Docs\\a.pdf"],
  ])("opens the save dialog for one file with %s", async (_, saveFolder, defaultPath) => {
    const s = setup({ saveFolder });
    s.click("a.pdf");
    await vi.runAllTimersAsync();
    expect(s.calls).toEqual([["save", defaultPath]]);
    expect(s.marked).toEqual([]);
  });

  it("leaves out the folder dialog's default path without a save folder", async () => {
    const s = setup();
    s.click("a.pdf");
    s.click("b.pdf");
    await vi.runAllTimersAsync();
    expect(s.calls).toEqual([["folder", { title: "Choose a folder for 2 files" }]]);
    expect(s.marked).toEqual([]);
  });

  it("marks a save with no tool on a route that is not a tool's", async () => {
    const s = setup({ route: "/settings" });
    s.answers.push("/x/a.pdf");
    s.click("a.pdf");
    await vi.runAllTimersAsync();
    expect(s.marked).toEqual([[undefined, ["/x/a.pdf"]]]);
  });

  it("reveals the first saved file only when the preference asks, and ignores a failing reveal", async () => {
    for (const reveal of [false, true]) {
      const s = setup({ reveal });
      s.answers.push("/out");
      s.click("a.pdf");
      s.click("b.pdf");
      await vi.runAllTimersAsync();
      expect(s.calls.filter((c) => c[0] === "reveal")).toEqual(reveal ? [["reveal", "/out/a.pdf"]] : []);
      expect(s.failures).toEqual([]);
    }
  });

  it("makes clicks during an open dialog the next batch, which never takes the first batch's names", async () => {
    const s = setup();
    let release: (value: unknown) => void = () => undefined;
    const slowDialog = s.host.chooseFolder;
    s.host.chooseFolder = async (options) => {
      await slowDialog(options);
      return new Promise((resolve) => (release = resolve));
    };
    s.click("a.pdf");
    s.click("b.pdf");
    await vi.advanceTimersByTimeAsync(SAVE_BATCH_DELAY_MS);
    const writes = s.calls.filter((c) => c[0] === "write");
    // The first batch waits on its dialog; the second chooses the same folder meanwhile.
    s.host.chooseFolder = async (options) => {
      await slowDialog(options);
      return "/out";
    };
    const slowRead = s.host.readBlob;
    s.host.readBlob = async (url) => {
      await new Promise((r) => setTimeout(r, 50));
      return slowRead(url);
    };
    s.click("a.pdf");
    s.click("a.pdf");
    await vi.advanceTimersByTimeAsync(SAVE_BATCH_DELAY_MS + 10);
    release("/out");
    await vi.runAllTimersAsync();
    const paths = s.calls.filter((c) => c[0] === "write").map((c) => c[1]);
    expect(writes).toEqual([]);
    expect(new Set(paths).size).toBe(paths.length);
    expect(paths.sort()).toEqual(["/out/a (2).pdf", "/out/a (3).pdf", "/out/a.pdf", "/out/b.pdf"]);
  });
});

describe("a failing save", () => {
  it("stops at the failing file, keeps what was written, marks it and tells the user once", async () => {
    const s = setup({ reveal: true });
    s.answers.push("/out");
    s.breaks.write.add("/out/b.pdf");
    s.click("a.pdf");
    s.click("b.pdf");
    s.click("c.pdf");
    await vi.runAllTimersAsync();
    expect(s.calls.map((c) => c.slice(0, 2))).toEqual([
      ["folder", { title: "Choose a folder for 3 files" }],
      ["write", "/out/a.pdf"],
      ["write", "/out/b.pdf"],
    ]);
    expect(s.disk.has("/out/a.pdf")).toBe(true);
    expect(s.failures).toEqual(["b.pdf could not be saved; 1 of 3 files were saved."]);
    expect(s.marked).toEqual([["merge-pdf", ["/out/a.pdf"]]]);
  });

  it.each([
    ["a dialog failure", (s: ReturnType<typeof setup>) => (s.breaks.dialog = true), DIALOG_FAILED_MESSAGE],
    ["a released blob", (s: ReturnType<typeof setup>) => s.blobs.clear(), "a.pdf could not be saved."],
    ["a refused write", (s: ReturnType<typeof setup>) => s.breaks.write.add("/x/a.pdf"), "a.pdf could not be saved."],
  ])("one file: %s", async (_, breakIt, message) => {
    const s = setup({ reveal: true });
    s.answers.push("/x/a.pdf");
    s.click("a.pdf");
    breakIt(s);
    await vi.runAllTimersAsync();
    expect(s.failures).toEqual([message]);
    expect(s.marked).toEqual([]);
    expect(s.calls.some((c) => c[0] === "reveal")).toBe(false);
  });

  it("never overwrites when every numbered name is taken, nor when the existence test fails", async () => {
    const taken = ["/out/a.pdf", ...Array.from({ length: 998 }, (_, i) => `/out/a (${i + 2}).pdf`)];
    const s = setup({ existing: taken });
    s.answers.push("/out");
    s.click("a.pdf");
    s.click("b.pdf");
    await vi.runAllTimersAsync();
    expect(s.calls.filter((c) => c[0] === "write")).toEqual([]);
    expect(s.failures).toEqual([saveFailureMessage("a.pdf", 0, 2, "no_free_name")]);
    expect(s.failures[0]).toBe(
      "a.pdf was not saved because every name up to a (999).pdf is taken in that folder; 0 of 2 files were saved.",
    );

    const t = setup();
    t.answers.push("/out");
    t.breaks.exists = true;
    t.click("a.pdf");
    t.click("b.pdf");
    await vi.runAllTimersAsync();
    expect(t.calls.filter((c) => c[0] === "write")).toEqual([]);
    expect(t.failures).toEqual(["a.pdf could not be saved; 0 of 2 files were saved."]);
  });
});

describe("Download all into a folder that already holds those names", () => {
  // The names listed in the results go to disk under themselves, or numbered from themselves;
  // no file takes a name that a later file of the batch is listed under.
  it.each([
    ["an empty folder", [], ["x.png", "x (2).png"], ["x.png", "x (2).png"]],
    ["x.png there", ["x.png"], ["x.png", "x (2).png"], ["x (3).png", "x (2).png"]],
    ["both there: each numbered from its own base", ["x.png", "x (2).png"], ["x.png", "x (2).png"], ["x (3).png", "x (4).png"]],
    ["three listed, the first there", ["x.png"], ["x.png", "x (2).png", "x (3).png"], ["x (4).png", "x (2).png", "x (3).png"]],
    ["the same name twice", ["a.png"], ["a.png", "a.png"], ["a (2).png", "a (3).png"]],
    ["a twice, then a (2)", [], ["a.png", "a.png", "a (2).png"], ["a.png", "a (3).png", "a (2).png"]],
    ["names without an extension", ["notes"], ["notes", "notes (2)"], ["notes (3)", "notes (2)"]],
  ])("%s", async (_, onDisk, listed, written) => {
    const s = setup({ existing: onDisk.map((n) => `/out/${n}`) });
    s.answers.push("/out");
    for (const name of listed) s.click(name);
    await vi.runAllTimersAsync();
    expect(s.calls.filter((c) => c[0] === "write").map((c) => c[1])).toEqual(written.map((n) => `/out/${n}`));
    expect(s.failures).toEqual([]);
  });
});

describe("the save-failed line", () => {
  it.each([
    ["read_only", "renamed.pdf could not be saved because its folder is read-only."],
    ["disk_full", "renamed.pdf could not be saved because the disk is full."],
    ["folder_gone", "renamed.pdf could not be saved because its folder is no longer there."],
    ["something_else", "renamed.pdf could not be saved."],
    [undefined, "renamed.pdf could not be saved."],
  ])("says why for the host's reason %s, naming the file as the dialog chose it", async (reason, message) => {
    const s = setup();
    s.answers.push("/x/renamed.pdf");
    s.breaks.write.add("/x/renamed.pdf");
    s.breaks.reason = reason;
    s.click("a.pdf");
    await vi.runAllTimersAsync();
    expect(s.failures).toEqual([message]);
    expect(s.notice.current()).toBe(message);
  });

  it("names a batch's file as it was to be written, with what was saved before it", async () => {
    const s = setup({ existing: ["/out/b.pdf"] });
    s.answers.push("/out");
    s.breaks.write.add("/out/b (2).pdf");
    s.breaks.reason = "disk_full";
    s.click("a.pdf");
    s.click("b.pdf");
    s.click("c.pdf");
    await vi.runAllTimersAsync();
    expect(s.failures).toEqual(["b (2).pdf could not be saved because the disk is full; 1 of 3 files were saved."]);
  });

  it("goes when its results go, and a failure of an earlier run's click is not shown", async () => {
    const s = setup();
    s.answers.push("/x/a.pdf", "/x/b.pdf");
    s.breaks.write.add("/x/a.pdf").add("/x/b.pdf");
    s.click("a.pdf");
    await vi.runAllTimersAsync();
    expect(s.notice.current()).toBe("a.pdf could not be saved.");
    s.notice.endScope();
    expect(s.notice.current()).toBeNull();

    s.click("b.pdf");
    s.notice.endScope(); // a new run before the batch is saved
    await vi.runAllTimersAsync();
    expect(s.failures).toHaveLength(2);
    expect(s.notice.current()).toBeNull();
  });
});
