// Usage statistics and error reporting: one Measurement Protocol request per event, through the
// host's HTTP service, only while the user has agreed. Nothing here ever throws or shows a message.

import { hostFetch } from "./hostFetch";
import { getPrefs } from "./prefs";
import { PLATFORM } from "./platform";
import { SERVICES } from "./serviceSettings";
import { readStoredText, removeStored, writeStoredText } from "./storage";

export const APP_VERSION = "0.4.0";
export const INSTALL_ID_KEY = "vorn_desktop_install_id";
export const APP_ERROR_BUDGET = 10;
/** Texts longer than this are cut before they are sent. */
export const PARAM_TEXT_LIMIT = 100;

/** The Unix time in whole seconds when the page was loaded; fixed for the life of the page. */
export const SESSION_ID: string = String(Math.floor(Date.now() / 1000));

export type EventParams = Record<string, unknown>;

/** Where the events go; empty texts mean the build has statistics off. */
export interface StatsSettings {
  url: string;
  measurementId: string;
  apiSecret: string;
}

export interface CollectRequest {
  url: string;
  body: string;
}

/** A stored client id of the form this program makes ("0.0" included), else null. */
export function installIdFromStored(stored: string | null): string | null {
  return stored !== null && /^\d{1,10}\.\d{1,12}$/.test(stored) ? stored : null;
}

export function getInstallId(): string {
  const stored = installIdFromStored(readStoredText(INSTALL_ID_KEY));
  if (stored) return stored;
  const random = new Uint32Array(1);
  crypto.getRandomValues(random);
  const id = String(random[0]) + "." + String(Math.floor(Date.now() / 1000));
  return writeStoredText(INSTALL_ID_KEY, id) ? id : "0.0";
}

export function clearInstallId(): void {
  removeStored(INSTALL_ID_KEY);
}

/** The fixed parameters followed by the given ones; texts cut to 100 characters. */
export function eventParams(params: EventParams = {}): EventParams {
  const all: EventParams = {
    engagement_time_msec: 100,
    session_id: SESSION_ID,
    app_version: APP_VERSION,
    platform: PLATFORM,
  };
  for (const [key, value] of Object.entries(params)) {
    if (value === undefined) continue;
    all[key] = typeof value === "string" ? value.slice(0, PARAM_TEXT_LIMIT) : value;
  }
  return all;
}

/** The collection request of one event; null when the build has statistics off. */
export function collectRequest(
  settings: StatsSettings,
  clientId: string,
  name: string,
  params: EventParams,
): CollectRequest | null {
  if (!settings.url || !settings.measurementId || !settings.apiSecret) return null;
  const query =
    "measurement_id=" + encodeURIComponent(settings.measurementId) + "&api_secret=" + encodeURIComponent(settings.apiSecret);
  return {
    url: settings.url + "?" + query,
    body: JSON.stringify({ client_id: clientId, non_personalized_ads: true, events: [{ name, params }] }),
  };
}

function buildSettings(): StatsSettings {
  return { url: SERVICES.statsUrl, measurementId: SERVICES.statsMeasurementId, apiSecret: SERVICES.statsApiSecret };
}

async function post(request: CollectRequest): Promise<void> {
  const response = await hostFetch(request.url, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: request.body,
  });
  // The answer is not needed; cancelling lets the host drop its body at once.
  await response.body?.cancel();
}

/** Sends one event when consent is "on"; settles once the collector answered or the send failed, never rejects. */
export function sendEvent(name: string, params: EventParams = {}): Promise<void> {
  try {
    if (getPrefs().analytics !== "on") return Promise.resolve();
    const settings = buildSettings();
    if (!settings.url) return Promise.resolve();
    const request = collectRequest(settings, getInstallId(), name, eventParams(params));
    if (request) return post(request).catch(() => undefined);
  } catch {
    // statistics never disturb the program
  }
  return Promise.resolve();
}

/** Sends one event when consent is "on" without waiting for it; never fails, never queues. */
export function trackEvent(name: string, params: EventParams = {}): void {
  void sendEvent(name, params);
}

let appErrorsSent = 0;

/** The thrown value's error name, or the name of its value type. */
export function errorType(value: unknown): string {
  if (value instanceof Error) return value.name;
  return value === null ? "object" : typeof value;
}

/** "assets/<module>.js:<line>" from the first place in the stack that names a script module. */
export function errorAt(value: unknown): string | undefined {
  if (!(value instanceof Error) || typeof value.stack !== "string") return undefined;
  const match = /\/assets\/([A-Za-z0-9_.-]+\.js):(\d+)/.exec(value.stack);
  return match ? "assets/" + match[1] + ":" + match[2] : undefined;
}

/** The fragment's first two pieces: "#/pdf-tools/merge-pdf/" gives "#/pdf-tools"; none gives "#/". */
export function errorScreen(hash: string): string {
  if (hash === "") return "#/";
  return hash.split("/").slice(0, 2).join("/");
}

export function reportAppError(kind: "error" | "rejection", value: unknown): void {
  try {
    if (getPrefs().analytics !== "on" || appErrorsSent >= APP_ERROR_BUDGET) return;
    appErrorsSent += 1;
    const hash = typeof location === "undefined" ? "" : location.hash;
    trackEvent("app_error", { kind, error_type: errorType(value), at: errorAt(value), screen: errorScreen(hash) });
  } catch {
    // error reporting never raises an error of its own
  }
}

export function installErrorReporting(): void {
  window.addEventListener("error", (event) => reportAppError("error", event.error));
  window.addEventListener("unhandledrejection", (event) => reportAppError("rejection", event.reason));
}
