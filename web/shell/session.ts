// Session store and its credential-store mirror.
// Placeholder: the record, its storage, `restoreSessionToken` and `mirrorSessionToken`
// follow the Part; the account service calls (`refreshAccount`, sign-in, `requestConversionToken`)
// are built by the account issue. `signOut` here only forgets the session locally.

import { invoke, NATIVE } from "./hostBridge";
import { clearRecent } from "./recent";
import { trackEvent } from "./analytics";
import { createStore, useStore } from "./store";
import { readStoredJson, writeStoredJson } from "./storage";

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

export function sessionFromStored(stored: unknown): SessionState {
  if (typeof stored !== "object" || stored === null || Array.isArray(stored)) {
    return { token: null, email: null, deviceId: randomHexId(), me: null };
  }
  const record = stored as Partial<SessionState>;
  return {
    ...record,
    token: typeof record.token === "string" ? record.token : null,
    email: typeof record.email === "string" ? record.email : null,
    deviceId: typeof record.deviceId === "string" && record.deviceId !== "" ? record.deviceId : randomHexId(),
    me: typeof record.me === "object" && record.me !== null ? record.me : null,
  };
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

/** PLACEHOLDER: signs out locally (the logout request to the account service is a later issue). */
export async function signOut(): Promise<void> {
  saveSession({ ...sessionStore.get(), token: null, email: null, me: null, lastSyncAt: 0 });
  clearRecent();
  trackEvent("logout");
}
