// The platform words, fixed once at start. Linux has its own branch on this platform.

import { getHostOsInfo, type HostOsInfo } from "./hostBridge";

export type Platform = "macos" | "windows" | "linux" | "other";

export interface PlatformWords {
  isMac: boolean;
  modKeyLabel: string;
  deviceNoun: string;
  osName: string;
  fileManagerName: string;
}

/** From the host's OS facts; outside the host (facts missing) from the web view's user agent. */
export function detectPlatform(osInfo: Pick<HostOsInfo, "platform"> | undefined, userAgent: string): Platform {
  if (osInfo) {
    const p = osInfo.platform;
    return p === "macos" || p === "windows" || p === "linux" ? p : "other";
  }
  const ua = userAgent.toLowerCase();
  if (ua.includes("mac")) return "macos";
  if (ua.includes("win")) return "windows";
  if (ua.includes("linux")) return "linux";
  return "other";
}

export function platformWords(platform: Platform): PlatformWords {
  switch (platform) {
    case "macos":
      return { isMac: true, modKeyLabel: "⌘", deviceNoun: "Mac", osName: "Mac", fileManagerName: "Finder" };
    case "linux":
      return { isMac: false, modKeyLabel: "Ctrl+", deviceNoun: "PC", osName: "Linux", fileManagerName: "Files" };
    default:
      return { isMac: false, modKeyLabel: "Ctrl+", deviceNoun: "PC", osName: "Windows", fileManagerName: "File Explorer" };
  }
}

function userAgent(): string {
  return typeof navigator === "undefined" ? "" : navigator.userAgent;
}

export const PLATFORM: Platform = detectPlatform(getHostOsInfo(), userAgent());
const WORDS = platformWords(PLATFORM);
export const IS_MAC: boolean = WORDS.isMac;
export const MOD_KEY_LABEL: string = WORDS.modKeyLabel;
export const DEVICE_NOUN: string = WORDS.deviceNoun;
export const OS_NAME: string = WORDS.osName;
export const FILE_MANAGER_NAME: string = WORDS.fileManagerName;

/**
 * "macOS 14.5", "Windows 10.0.22631", or on Linux the host's own label ("Debian GNU/Linux 12",
 * or "Linux 6.1.0" without a distribution name); undefined without OS facts.
 */
export function osVersionLabel(osInfo: Pick<HostOsInfo, "platform" | "version"> | undefined = getHostOsInfo()): string | undefined {
  if (!osInfo) return undefined;
  if (osInfo.platform === "linux") return osInfo.version;
  const name = osInfo.platform === "macos" ? "macOS" : osInfo.platform === "windows" ? "Windows" : "Linux";
  return name + " " + osInfo.version;
}

/** The processor word of About; undefined for unknown architectures and outside the host. */
export function archLabel(
  osInfo: Pick<HostOsInfo, "arch"> | undefined = getHostOsInfo(),
  isMac: boolean = IS_MAC,
): string | undefined {
  if (!osInfo) return undefined;
  if (isMac) return osInfo.arch === "aarch64" ? "Apple silicon" : osInfo.arch === "x86_64" ? "Intel" : undefined;
  return osInfo.arch === "x86_64" ? "x64" : osInfo.arch === "aarch64" ? "Arm64" : undefined;
}

/** Whether a key event holds the platform modifier alone (Command on macOS, Control elsewhere). */
export function hasPlatformModifier(
  event: Pick<KeyboardEvent, "metaKey" | "ctrlKey" | "altKey" | "shiftKey">,
  isMac: boolean = IS_MAC,
): boolean {
  if (event.altKey || event.shiftKey) return false;
  return isMac ? event.metaKey : event.ctrlKey;
}
