// @vitest-environment happy-dom
// own-modules: it replaces globals.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";

vi.hoisted(() => {
  (globalThis as { __VORN_SERVICES__?: unknown }).__VORN_SERVICES__ = {
    converterOrigin: "https://site.example",
    socialLinks: { instagram: "https://ig.example/vorn", facebook: "https://fb.example/vorn", linkedin: "https://li.example/vorn" },
  };
});

import {
  canShareFiles,
  outputsToFiles,
  shareLinkNatively,
  SharePanel,
  shareSubject,
  shareTargetUrl,
  shareText,
  shareUrl,
} from "./share";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const MERGE = "/pdf-tools/merge-pdf/";
const MERGE_URL = (source: string) =>
  `https://site.example/pdf-tools/merge-pdf/?utm_source=${source}&utm_medium=share&utm_campaign=done_panel`;
const e = encodeURIComponent;

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  document.body.innerHTML = "";
});

function stubNavigator(extra: Record<string, unknown>): void {
  const stub = Object.create(navigator) as object;
  for (const [key, value] of Object.entries(extra)) Object.defineProperty(stub, key, { value, configurable: true });
  vi.stubGlobal("navigator", stub);
}

describe("share addresses and texts", () => {
  it.each([
    [MERGE, "copy", MERGE_URL("copy")],
    ["/pdf-tools/merge-pdf/?from=home#top", "native", MERGE_URL("native")],
    ["", "x", "https://site.example/?utm_source=x&utm_medium=share&utm_campaign=done_panel"],
  ])("shareUrl(%j, %s) drops query and fragment and adds the three keys in order", (path, source, expected) => {
    expect(shareUrl(path, source as "copy")).toBe(expected);
  });

  it("the sentences name the tool, or Vorn itself", () => {
    expect(shareText("Merge PDF")).toBe("I used Merge PDF on Vorn. It's free to try:");
    expect(shareText()).toBe("I use Vorn to scan, convert and edit documents. It's free to try:");
    expect(shareSubject("Merge PDF")).toBe("Free Merge PDF tool");
    expect(shareSubject()).toBe("Vorn, free document tools");
  });

  it.each([
    ["whatsapp", `https://wa.me/?text=${e(`I used Merge PDF on Vorn. It's free to try: ${MERGE_URL("whatsapp")}`)}`],
    ["x", `https://x.com/intent/post?text=${e("I used Merge PDF on Vorn. It's free to try:")}&url=${e(MERGE_URL("x"))}`],
    ["facebook", `https://www.facebook.com/sharer/sharer.php?u=${e(MERGE_URL("facebook"))}`],
    ["linkedin", `https://www.linkedin.com/sharing/share-offsite/?url=${e(MERGE_URL("linkedin"))}`],
    [
      "email",
      `mailto:?subject=${e("Free Merge PDF tool")}&body=${e(`I used Merge PDF on Vorn. It's free to try:\n${MERGE_URL("email")}`)}`,
    ],
  ])("%s opens %s", (target, expected) => {
    expect(shareTargetUrl(target as "x", MERGE, "Merge PDF")).toBe(expected);
  });
});

describe("files and the share sheet", () => {
  it("types shared files by extension, else by the blob's type, else as octet-stream", () => {
    const files = outputsToFiles([
      { name: "report.PDF", blob: new Blob(["x"]) },
      { name: "data.bin", blob: new Blob(["x"]) },
      { name: "table.v2", blob: new Blob(["x"], { type: " text/csv ; charset=utf-8" }) },
      { name: "noext", blob: new Blob(["x"], { type: "image/png" }) },
    ]);
    expect(files.map((f) => [f.name, f.type])).toEqual([
      ["report.PDF", "application/pdf"],
      ["data.bin", "application/octet-stream"],
      ["table.v2", "text/csv"],
      ["noext", "image/png"],
    ]);
  });

  it("answers unavailable without a share sheet, shared, cancelled on abort, unavailable on other failures", async () => {
    stubNavigator({ share: undefined });
    expect(await shareLinkNatively(MERGE, "Merge PDF")).toBe("unavailable");
    const share = vi.fn().mockResolvedValue(undefined);
    stubNavigator({ share });
    expect(await shareLinkNatively(MERGE, "Merge PDF")).toBe("shared");
    expect(share).toHaveBeenCalledWith({ title: "Merge PDF | Vorn", text: shareText("Merge PDF"), url: MERGE_URL("native") });
    stubNavigator({ share: vi.fn().mockRejectedValue(Object.assign(new Error("closed"), { name: "AbortError" })) });
    expect(await shareLinkNatively(MERGE)).toBe("cancelled");
    stubNavigator({ share: vi.fn().mockRejectedValue(new Error("denied")) });
    expect(await shareLinkNatively(MERGE)).toBe("unavailable");
  });

  it("can share files only with a share sheet whose test accepts them", () => {
    const files = [new File(["x"], "a.pdf")];
    stubNavigator({ share: undefined, canShare: () => true });
    expect(canShareFiles(files)).toBe(false);
    stubNavigator({ share: () => Promise.resolve(), canShare: () => true });
    expect(canShareFiles(files)).toBe(true);
    expect(canShareFiles([])).toBe(false);
    stubNavigator({ share: () => Promise.resolve(), canShare: () => { throw new Error("no"); } });
    expect(canShareFiles(files)).toBe(false);
  });
});

describe("the share panel", () => {
  function mount(announce = vi.fn()): HTMLElement {
    const host = document.createElement("div");
    document.body.append(host);
    act(() => createRoot(host).render(<SharePanel toolName="Merge PDF" path={MERGE} announce={announce} />));
    return host;
  }
  const buttons = (host: HTMLElement) => [...host.querySelectorAll("button")].map((b) => b.textContent);

  it("without a share sheet: the five targets, copy link and the three profiles", () => {
    stubNavigator({ share: undefined });
    const host = mount();
    const panel = host.querySelector("[data-share-vorn]")!;
    expect(panel.querySelector("h3")?.textContent).toBe("Found this useful? Share Vorn");
    expect(buttons(host)).toEqual(["Copy link"]);
    const targets = [...host.querySelectorAll(".share-row a")];
    expect(targets.map((a) => [a.getAttribute("aria-label"), a.getAttribute("target"), a.getAttribute("rel")])).toEqual([
      ["Share on WhatsApp", "_blank", "noopener noreferrer"],
      ["Share on X", "_blank", "noopener noreferrer"],
      ["Share on Facebook", "_blank", "noopener noreferrer"],
      ["Share on LinkedIn", "_blank", "noopener noreferrer"],
      ["Share on Email", null, "noopener noreferrer"],
    ]);
    expect(targets[1]!.getAttribute("href")).toBe(shareTargetUrl("x", MERGE, "Merge PDF"));
    const socials = [...host.querySelectorAll(".share-footer a")];
    expect(socials.map((a) => [a.getAttribute("aria-label"), a.getAttribute("href")])).toEqual([
      ["Vorn on Instagram", "https://ig.example/vorn"],
      ["Vorn on Facebook", "https://fb.example/vorn"],
      ["Vorn on LinkedIn", "https://li.example/vorn"],
    ]);
  });

  it("copy link writes the copy address, reads Copied for 2500 ms and announces it", async () => {
    vi.useFakeTimers();
    const writeText = vi.fn().mockResolvedValue(undefined);
    stubNavigator({ share: undefined, clipboard: { writeText } });
    const announce = vi.fn();
    const host = mount(announce);
    await act(async () => host.querySelector("button")!.click());
    expect(writeText).toHaveBeenCalledWith(MERGE_URL("copy"));
    expect(announce).toHaveBeenCalledWith("Link copied.");
    expect(buttons(host)).toEqual(["Copied"]);
    act(() => vi.advanceTimersByTime(2499));
    expect(buttons(host)).toEqual(["Copied"]);
    act(() => vi.advanceTimersByTime(1));
    expect(buttons(host)).toEqual(["Copy link"]);
  });

  it("a failed copy says so and keeps the button", async () => {
    stubNavigator({ share: undefined, clipboard: { writeText: vi.fn().mockRejectedValue(new Error("denied")) } });
    document.execCommand = () => false;
    const announce = vi.fn();
    const host = mount(announce);
    await act(async () => host.querySelector("button")!.click());
    expect(announce).toHaveBeenCalledWith("The link couldn't be copied.");
    expect(buttons(host)).toEqual(["Copy link"]);
    expect(document.querySelector("textarea")).toBeNull();
  });

  it("with a share sheet: Share link, and a sheet that fails falls back to copying; a closed one does nothing", async () => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    const share = vi.fn().mockRejectedValue(new Error("broken"));
    stubNavigator({ share, clipboard: { writeText } });
    const announce = vi.fn();
    const host = mount(announce);
    expect(buttons(host)).toEqual(["Share link", "Copy link"]);
    await act(async () => host.querySelector("button")!.click());
    expect(writeText).toHaveBeenCalledWith(MERGE_URL("copy"));
    expect(announce).toHaveBeenCalledWith("Link copied.");

    share.mockRejectedValue(Object.assign(new Error("closed"), { name: "AbortError" }));
    writeText.mockClear();
    announce.mockClear();
    await act(async () => host.querySelector("button")!.click());
    expect(writeText).not.toHaveBeenCalled();
    expect(announce).not.toHaveBeenCalled();
  });
});
