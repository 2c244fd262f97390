// Usage statistics and error reporting.
// Placeholder: consent, parameters, install id and the error budget are complete;
// posting the collection request needs `hostFetch` and the build's measurement
// settings, which a later issue adds in `sendCollectRequest`.

import { getPrefs } from "./prefs";
import { PLATFORM } from "./platform";
import { readStoredText, removeStored, writeStoredText } from "./storage";

export const APP_VERSION = "0.4.0";
export const INSTALL_ID_KEY = "vorn_desktop_install_id";
export const APP_ERROR_BUDGET = 10;

/** The Unix time in whole seconds when the page was loaded; fixed for the life of the page. */
export const SESSION_ID: string = String(Math.floor(Date.now() / 1000));

export type EventParams = Record<string, unknown>;

export function getInstallId(): string {
  const stored = readStoredText(INSTALL_ID_KEY);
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
    all[key] = typeof value === "string" ? value.slice(0, 100) : value;
  }
  return all;
}

function sendCollectRequest(_body: { client_id: string; non_personalized_ads: true; events: unknown[] }): void {
  // Later issue: POST through hostFetch to the collection endpoint's "/mp/collect".
}

/** Sends one event when consent is "on"; never fails, never queues. */
export function trackEvent(name: string, params: EventParams = {}): void {
  try {
    if (getPrefs().analytics !== "on") return;
    sendCollectRequest({
      client_id: getInstallId(),
      non_personalized_ads: true,
      events: [{ name, params: eventParams(params) }],
    });
  } catch {
    // statistics never disturb the program
  }
}

let appErrorsSent = 0;

function errorType(value: unknown): string {
  if (value instanceof Error) return value.name;
  return value === null ? "object" : typeof value;
}

function errorAt(value: unknown): string | undefined {
  if (!(value instanceof Error) || typeof value.stack !== "string") return undefined;
  const match = /\/assets\/([A-Za-z0-9_.-]+\.js):(\d+)/.exec(value.stack);
  return match ? "assets/" + match[1] + ":" + match[2] : undefined;
}

function errorScreen(): string {
  const hash = typeof location === "undefined" ? "" : location.hash;
  if (hash === "") return "#/";
  return hash.split("/").slice(0, 2).join("/");
}

export function reportAppError(kind: "error" | "rejection", value: unknown): void {
  if (getPrefs().analytics !== "on" || appErrorsSent >= APP_ERROR_BUDGET) return;
  appErrorsSent += 1;
  trackEvent("app_error", { kind, error_type: errorType(value), at: errorAt(value), screen: errorScreen() });
}

export function installErrorReporting(): void {
  window.addEventListener("error", (event) => reportAppError("error", event.error));
  window.addEventListener("unhandledrejection", (event) => reportAppError("rejection", event.reason));
}
