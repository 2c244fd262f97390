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
  /** The maker's profiles on the social networks, by network. */
  socialLinks: { instagram: string; facebook: string; linkedin: string };
  /** Test builds only: a shorter answer time-out of the account calls. */
  accountTimeoutMs?: number;
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function readSocialLinks(value: unknown): PageServices["socialLinks"] {
  const record = typeof value === "object" && value !== null ? (value as Record<string, unknown>) : {};
  return { instagram: text(record.instagram), facebook: text(record.facebook), linkedin: text(record.linkedin) };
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
    socialLinks: readSocialLinks(record.socialLinks),
  };
  const timeout = record.accountTimeoutMs;
  if (typeof timeout === "number" && Number.isFinite(timeout) && timeout > 0) services.accountTimeoutMs = timeout;
  return services;
}

export const SERVICES: PageServices = readServices((globalThis as { __VORN_SERVICES__?: unknown }).__VORN_SERVICES__);
