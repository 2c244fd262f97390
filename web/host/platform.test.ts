import { describe, expect, it } from "vitest";
import { archLabel, detectPlatform, hasPlatformModifier, osVersionLabel, platformWords } from "./platform";

describe("detectPlatform", () => {
  it.each([
    [{ platform: "linux" }, "", "linux"],
    [{ platform: "macos" }, "Windows", "macos"],
    [{ platform: "windows" }, "", "windows"],
    [{ platform: "freebsd" }, "Mac", "other"],
    [undefined, "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)", "macos"],
    [undefined, "Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "windows"],
    [undefined, "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "linux"],
    [undefined, "Node.js/20", "other"],
  ])("%j with %j gives %s", (info, ua, platform) => {
    expect(detectPlatform(info, ua)).toBe(platform);
  });
});

describe("platformWords", () => {
  it.each([
    ["macos", true, "⌘", "Mac", "Mac", "Finder"],
    ["windows", false, "Ctrl+", "PC", "Windows", "File Explorer"],
    ["linux", false, "Ctrl+", "PC", "Linux", "Files"],
    ["other", false, "Ctrl+", "PC", "Windows", "File Explorer"],
  ] as const)("%s", (platform, isMac, mod, device, os, files) => {
    expect(platformWords(platform)).toEqual({
      isMac,
      modKeyLabel: mod,
      deviceNoun: device,
      osName: os,
      fileManagerName: files,
    });
  });
});

describe("osVersionLabel and archLabel", () => {
  it("names the OS with its version, nothing outside the host", () => {
    expect(osVersionLabel({ platform: "macos", version: "14.5" })).toBe("macOS 14.5");
    expect(osVersionLabel({ platform: "windows", version: "10.0.22631" })).toBe("Windows 10.0.22631");
    expect(osVersionLabel({ platform: "linux", version: "Debian GNU/Linux 12" })).toBe("Debian GNU/Linux 12");
    expect(osVersionLabel({ platform: "other", version: "14.0" })).toBe("Linux 14.0");
    expect(osVersionLabel(undefined)).toBeUndefined();
  });

  it.each([
    ["x86_64", true, "Intel"],
    ["aarch64", true, "Apple silicon"],
    ["x86_64", false, "x64"],
    ["aarch64", false, "Arm64"],
    ["riscv64", false, undefined],
  ])("%s (mac %s) gives %s", (arch, isMac, label) => {
    expect(archLabel({ arch }, isMac)).toBe(label);
  });

  it("gives no processor word outside the host", () => {
    expect(archLabel(undefined, false)).toBeUndefined();
  });
});

describe("hasPlatformModifier", () => {
  const key = { metaKey: false, ctrlKey: false, altKey: false, shiftKey: false };
  it("takes Control alone on Linux and Windows, Command alone on macOS", () => {
    expect(hasPlatformModifier({ ...key, ctrlKey: true }, false)).toBe(true);
    expect(hasPlatformModifier({ ...key, metaKey: true }, false)).toBe(false);
    expect(hasPlatformModifier({ ...key, metaKey: true }, true)).toBe(true);
    expect(hasPlatformModifier({ ...key, ctrlKey: true, shiftKey: true }, false)).toBe(false);
    expect(hasPlatformModifier({ ...key, ctrlKey: true, altKey: true }, false)).toBe(false);
  });
});
