// Typed access to the bridge that the host injects into every page at document start.
// Outside the host (plain browser, Node tests) the globals are absent and NATIVE is false.

export interface HostOsInfo {
  eol: string;
  os_type: string;
  platform: string;
  family: string;
  version: string;
  arch: string;
  exe_extension: string;
}

/** Answer of a command: JSON for most commands, raw bytes for body reads. */
export type HostAnswer = unknown;

export interface InjectedBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<HostAnswer>;
  invokeBytes(command: string, body: Uint8Array, headers: Record<string, string>): Promise<HostAnswer>;
  listen(channel: string, callback: (payload: unknown) => void): () => void;
}

interface HostGlobals {
  __VORN_HOST__?: InjectedBridge;
  __VORN_OS_INFO__?: HostOsInfo;
}

function globals(): HostGlobals {
  return globalThis as unknown as HostGlobals;
}

/** Whether the interface runs inside the desktop host. */
export const NATIVE: boolean = globals().__VORN_HOST__ !== undefined;

export function getHostOsInfo(): HostOsInfo | undefined {
  return globals().__VORN_OS_INFO__;
}

function bridge(): InjectedBridge {
  const b = globals().__VORN_HOST__;
  if (!b) throw new Error("host bridge unavailable");
  return b;
}

/**
 * The reason code a host rejection carries, when the command gives one (file writes do: a
 * read-only folder, a full disk, a folder that is gone). Other rejections are plain texts.
 */
export function rejectionReason(rejection: unknown): string | undefined {
  if (typeof rejection !== "object" || rejection === null) return undefined;
  const reason = (rejection as { reason?: unknown }).reason;
  return typeof reason === "string" && reason !== "" ? reason : undefined;
}

/**
 * Calls a host command with JSON arguments; rejects with the host's plain rejection text, or,
 * when the host names a reason, with {reason, message} whose text form is that text.
 */
export function invoke<T = HostAnswer>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return bridge().invoke(command, args) as Promise<T>;
}

/** Calls a host command that takes raw bytes, with its metadata in headers. */
export function invokeBytes<T = HostAnswer>(
  command: string,
  body: Uint8Array,
  headers: Record<string, string>,
): Promise<T> {
  return bridge().invokeBytes(command, body, headers) as Promise<T>;
}

/** Subscribes to an ordered event channel of the host; returns the unsubscribe function. */
export function listen(channel: string, callback: (payload: unknown) => void): () => void {
  return bridge().listen(channel, callback);
}
