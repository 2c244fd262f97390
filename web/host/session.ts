// Session store and its credential-store mirror, and the account operations over it:
// sign-in with an e-mailed code, sign-out, the account refresh and the conversion token.

import { ApiError, call } from "./account";
import { EngineError, ERROR_MESSAGES } from "../toolkit/errors";
import { invoke, NATIVE } from "./hostBridge";
import { clearRecent, recordRun } from "./recent";
import { APP_VERSION, trackEvent } from "./analytics";
import { createStore, useStore } from "./store";
import { isRecord, readStoredJson, storedText, storedTime, writeStoredJson } from "./storage";

export const SESSION_KEY = "vorn_desktop_state_v1";

export interface SessionState {
  token: string | null;
  email: string | null;
  deviceId: string;
  me: Record<string, unknown> | null;
  lastSyncAt?: number;
  unreachable?: boolean;
}

/** "dev-" followed by 32 lower-case hexadecimal digits from the secure random source. */
export function randomHexId(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return "dev-" + Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

const EMAIL_MAX = 320;
const DEVICE_ID_MAX = 100;
const TOKEN_MAX = 8192;

/** The stored record with every field of the wrong type or size replaced by its empty value. */
export function sessionFromStored(stored: unknown): SessionState {
  if (!isRecord(stored)) return { token: null, email: null, deviceId: randomHexId(), me: null };
  const record: SessionState = {
    ...stored,
    token: storedText(stored.token, TOKEN_MAX),
    email: storedText(stored.email, EMAIL_MAX),
    deviceId: storedText(stored.deviceId, DEVICE_ID_MAX) ?? randomHexId(),
    me: isRecord(stored.me) ? stored.me : null,
  };
  if ("lastSyncAt" in stored) record.lastSyncAt = storedTime(stored.lastSyncAt) ?? 0;
  if ("unreachable" in stored) record.unreachable = stored.unreachable === true;
  return record;
}

const sessionStore = createStore<SessionState>(sessionFromStored(readStoredJson(SESSION_KEY)), (value) => {
  mirrorSessionToken(value.token);
  writeStoredJson(SESSION_KEY, { ...value, token: null });
});

/** The token found in the stored record at load (written by an earlier version), moved on restore. */
const storedLegacyToken: string | null = sessionStore.get().token;

export function getSession(): SessionState {
  return sessionStore.get();
}

export function subscribeSession(listener: () => void): () => void {
  return sessionStore.subscribe(listener);
}

export function useSession(): SessionState {
  return useStore(sessionStore);
}

export function saveSession(next: SessionState = sessionStore.get()): void {
  sessionStore.set({ ...next });
}

let lastMirroredToken: string | null | undefined;

export function mirrorSessionToken(token: string | null): void {
  if (!NATIVE) return;
  const value = token === "" ? null : token;
  if (value === lastMirroredToken) return;
  lastMirroredToken = value;
  const sent = value ? invoke("session_set", { token: value }) : invoke("session_clear");
  sent.catch(() => undefined);
}

/** Awaited once at start before the first render; outside the host it returns at once. */
export async function restoreSessionToken(): Promise<void> {
  if (!NATIVE) return;
  let token: string | null = null;
  try {
    // The benchmark's mark: the request's way to the host is told apart from the page's own work.
    performance.mark("vorn:session-asked");
    const answer = await invoke<unknown>("session_get");
    token = typeof answer === "string" && answer !== "" ? answer : null;
  } catch {
    token = null;
  }
  lastMirroredToken = token;
  if (token === null && storedLegacyToken) {
    mirrorSessionToken(storedLegacyToken);
    token = storedLegacyToken;
  }
  saveSession({ ...sessionStore.get(), token });
}

// ---- sign-in and sign-out ------------------------------------------------------------------

export function startSignIn(email: string): Promise<void> {
  return call("/desktop/auth/start", { method: "POST", body: { email } }).then(() => undefined);
}

export async function verifySignInCode(email: string, code: string, platform: string, deviceName: string): Promise<void> {
  const answer = await call("/desktop/auth/verify", {
    method: "POST",
    body: { email, code, deviceId: sessionStore.get().deviceId, deviceName, platform, appVersion: APP_VERSION },
  });
  saveSession({
    ...sessionStore.get(),
    token: typeof answer.token === "string" && answer.token !== "" ? answer.token : null,
    email: typeof answer.email === "string" ? answer.email : email,
    me: null,
  });
  trackEvent("login", { method: "email_code" });
  await refreshAccount();
}

/** Ends the session locally whatever the service says; the device id stays. */
export async function signOut(): Promise<void> {
  const { token } = sessionStore.get();
  if (token) {
    try {
      await call("/desktop/auth/logout", { method: "POST", token });
    } catch {
      // signed out here anyway
    }
  }
  saveSession({ ...sessionStore.get(), token: null, email: null, me: null, lastSyncAt: 0 });
  clearRecent();
  trackEvent("logout");
}

/** After a 401 of the refresh: the token goes, the address and the device id stay. */
export function dropSession(): void {
  saveSession({ ...sessionStore.get(), token: null, me: null });
}

// ---- the account refresh -------------------------------------------------------------------

let pendingRefresh: Promise<Record<string, unknown> | null> | null = null;

async function refreshOnce(): Promise<Record<string, unknown> | null> {
  const { token } = sessionStore.get();
  if (!token) return null;
  try {
    const me = await call("/desktop/me", { token });
    saveSession({ ...sessionStore.get(), me, lastSyncAt: Date.now(), unreachable: false });
    return me;
  } catch (failure) {
    if (failure instanceof ApiError && failure.status === 401) {
      dropSession();
      return null;
    }
    if (failure instanceof ApiError && failure.status === 0 && failure.code === "offline") {
      if (sessionStore.get().unreachable !== true) saveSession({ ...sessionStore.get(), unreachable: true });
    }
    return sessionStore.get().me;
  }
}

/** Single-flight: callers during a running refresh share its result. */
export function refreshAccount(): Promise<Record<string, unknown> | null> {
  if (!pendingRefresh) {
    pendingRefresh = refreshOnce().finally(() => {
      pendingRefresh = null;
    });
  }
  return pendingRefresh;
}

// ---- the conversion token ------------------------------------------------------------------

export async function requestConversionToken(options: { signal?: AbortSignal; tool?: string } = {}): Promise<string> {
  if (options.signal?.aborted) throw new EngineError("cancelled", ERROR_MESSAGES.cancelled);
  const tool = options.tool || "unknown-tool";
  try {
    const answer = await call("/desktop/tokens", { method: "POST", token: sessionStore.get().token, body: { count: 1, tool } });
    const first = Array.isArray(answer.tokens) ? answer.tokens[0] : undefined;
    if (typeof first !== "string" || first === "") throw new EngineError("server", ERROR_MESSAGES.server);
    recordRun(tool, 1, false);
    return first;
  } catch (failure) {
    if (failure instanceof EngineError) throw failure;
    if (failure instanceof ApiError && failure.status === 0) {
      throw new EngineError("network", "You're offline. Online tools need the internet.");
    }
    if (failure instanceof ApiError && failure.status === 401) {
      throw new EngineError("server", "Sign in again to use the online tools.");
    }
    throw new EngineError("server", ERROR_MESSAGES.server);
  }
}
