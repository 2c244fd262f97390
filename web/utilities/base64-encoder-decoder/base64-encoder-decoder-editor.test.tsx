// @vitest-environment happy-dom
import { act, useCallback, useState, type ReactElement } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import Base64Editor, { base64BlockedReason, base64Note } from "./base64-encoder-decoder-editor";
import { BASE64_DECODE_MAX, BASE64_ENCODE_MAX, normalizeBase64Options } from "./base64";
import type { OptionsUpdate, ToolOptions } from "../../toolkit/contract";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const DEFAULTS = { mode: "encode", format: "plain", urlSafe: false, wrap: false, decodeAs: "auto" };

/** The editor under a tiny owner that keeps the options with a stable setter, as the tool page does. */
function mount(text: string, files: File[] = []): { host: HTMLElement; options: () => ToolOptions } {
  const host = document.createElement("div");
  document.body.append(host);
  let latest: ToolOptions = { ...DEFAULTS };
  function Owner(): ReactElement {
    const [options, setOptions] = useState<ToolOptions>(latest);
    latest = options;
    const onChange = useCallback((update: OptionsUpdate) => setOptions(update), []);
    return (
      <Base64Editor
        files={files}
        options={options}
        onChange={onChange}
        disabled={false}
        text={text}
        onAddFiles={() => undefined}
        onRemoveFile={() => undefined}
        onMoveFile={() => undefined}
      />
    );
  }
  act(() => createRoot(host).render(<Owner />));
  return { host, options: () => latest };
}

const click = (host: HTMLElement, label: string) =>
  act(() => [...host.querySelectorAll("button")].find((b) => b.textContent === label)!.click());

describe("Base64Editor", () => {
  it("offers to decode typed text that looks like Base64, and switches to Decode", () => {
    const { host, options } = mount("aBcDeFgHiJkLmNoPqRsTuVw1");
    expect(host.textContent).toContain("This looks like Base64 already.");
    click(host, "Decode it instead");
    expect(options()).toEqual({ ...DEFAULTS, mode: "decode" });
    expect(host.textContent).not.toContain("This looks like Base64 already.");
    expect([...host.querySelectorAll("button")].map((b) => b.textContent)).toEqual(["Encode", "Decode", "Auto", "Text", "File"]);
  });

  it("hides the line-break choice for data URLs and keeps the other options", () => {
    const { host, options } = mount("plain words");
    expect(host.textContent).not.toContain("This looks like Base64 already.");
    expect(host.textContent).toContain("Line breaks every 76 characters");
    click(host, "Data URL");
    expect(host.textContent).not.toContain("Line breaks every 76 characters");
    expect(normalizeBase64Options(options())).toEqual({ ...DEFAULTS, format: "dataurl" });
  });

  it("blocks a file over the chosen direction's limit", () => {
    const big = { name: "big.bin", size: BASE64_ENCODE_MAX + 1 } as File;
    expect(base64BlockedReason(big, "encode")).toBe("big.bin is over 10 MB. Base64 suits images, icons and small documents.");
    expect(base64BlockedReason(big, "decode")).toBeNull();
    const huge = { name: "huge.txt", size: BASE64_DECODE_MAX + 1 } as File;
    expect(base64BlockedReason(huge, "decode")).toBe("huge.txt is over 30 MB, more Base64 than the web tool decodes at once.");
    const { host, options } = mount("", [new File(["x"], "a.txt")]);
    expect(options().blocked ?? null).toBeNull();
    expect(host.querySelector("button")?.textContent).toBe("Encode file");
  });

  it.each([
    [{ mode: "encode" }, false, "Base64 is about a third larger than the original. Text is encoded as UTF-8."],
    [{ mode: "encode", format: "dataurl" }, true, "A data URL (data:type;base64,...) can go straight into HTML, CSS or JSON. Files up to 10 MB."],
    [{ mode: "decode" }, false, "Paste plain Base64 or a data URL. Line breaks and URL-safe characters are fine. Auto shows readable text, otherwise gives you the file to download."],
    [{ mode: "decode" }, true, "The file should contain Base64 text or a data URL. Auto shows readable text, otherwise gives you the file to download."],
  ])("the note for %j (file %s)", (options, hasFile, note) => {
    expect(base64Note(normalizeBase64Options(options), hasFile)).toBe(note);
  });
});
