// Where the online services are: build settings the host hands the page at document start.
// Outside the host they are empty, and every online call then fails as offline.

export interface PageServices {
  billingUrl: string;
  converterUrl: string;
  converterOrigin: string;
  appKey: string;
  /** The product's web site, where About's links go. */
  webOrigin: string;
  /** The statistics collection endpoint; empty when the build has statistics off. */
  statsUrl: string;
  statsMeasurementId: string;
  statsApiSecret: string;
  /** Whether this build has an update endpoint and a key to verify updates with. */
  updatesConfigured: boolean;
  /** Test builds only: a shorter answer time-out of the account calls. */
  accountTimeoutMs?: number;
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

export function readServices(value: unknown): PageServices {
  const record = typeof value === "object" && value !== null ? (value as Record<string, unknown>) : {};
  const services: PageServices = {
    billingUrl: text(record.billingUrl).replace(/\/+$/, ""),
    converterUrl: text(record.converterUrl).replace(/\/+$/, ""),
    converterOrigin: text(record.converterOrigin),
    appKey: text(record.appKey),
    webOrigin: text(record.webOrigin).replace(/\/+$/, ""),
    statsUrl: text(record.statsUrl),
    statsMeasurementId: text(record.statsMeasurementId),
    statsApiSecret: text(record.statsApiSecret),
    updatesConfigured: record.updatesConfigured === true,
  };
  const timeout = record.accountTimeoutMs;
  if (typeof timeout === "number" && Number.isFinite(timeout) && timeout > 0) services.accountTimeoutMs = timeout;
  return services;
}

export const SERVICES: PageServices = readServices((globalThis as { __VORN_SERVICES__?: unknown }).__VORN_SERVICES__);
