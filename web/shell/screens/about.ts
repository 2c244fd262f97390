// What About shows: the maker's links and the texts of the update panel for each update state.

import { formatDayTime, type DateFormatOptions } from "./home";
import type { UpdateState } from "../../host/updates";

export const ABOUT_LINKS: readonly { label: string; path: string }[] = [
  { label: "Open-source licenses", path: "/licenses/" },
  { label: "Privacy", path: "/privacy" },
  { label: "Support", path: "/support" },
];

export type UpdateAction = "install" | "restart" | "check";

export interface UpdatePanelView {
  head: string;
  line: string;
  /** The panel's button; `primary` for the update's own buttons. */
  button: { label: string; action: UpdateAction; primary: boolean; disabled: boolean } | null;
  notes: string | null;
}

/** The downloaded share in whole percent, at most 100; null while the size is unknown. */
export function downloadPercent(done: number, total: number | null): number | null {
  if (total === null || !(total > 0)) return null;
  return Math.min(100, Math.round((done / total) * 100));
}

export function updatePanelView(state: UpdateState, now: number, options: DateFormatOptions = {}): UpdatePanelView {
  switch (state.status) {
    case "available":
      return {
        head: "Update available · " + state.version,
        line: "Download it now; Vorn restarts when you're ready.",
        button: { label: "Download update", action: "install", primary: true, disabled: false },
        notes: state.notes,
      };
    case "downloading": {
      const percent = downloadPercent(state.done, state.total);
      return {
        head: "Update available · " + state.version,
        line: percent === null ? "Downloading…" : "Downloading, " + String(percent) + "%",
        button: null,
        notes: state.notes,
      };
    }
    case "ready":
      return {
        head: "Update ready · " + state.version,
        line: "Downloaded and installed. Restart to finish.",
        button: { label: "Restart and update", action: "restart", primary: true, disabled: false },
        notes: state.notes,
      };
    default: {
      const check = { label: "Check for updates", action: "check" as const, primary: false, disabled: state.status === "checking" };
      const head =
        state.status === "none" ? "Vorn is up to date" : state.status === "checking" ? "Checking for updates…" : "Updates";
      const line =
        state.status === "none"
          ? "Checked " + formatDayTime(state.checkedAt, now, options).toLowerCase() + "."
          : state.status === "error"
            ? state.message
            : "Vorn checks for signed updates when it starts and every few hours.";
      return { head, line, button: check, notes: null };
    }
  }
}

/** A maker's page on the product's web site; null when the site is unknown (outside the host). */
export function aboutLinkUrl(webOrigin: string, path: string): string | null {
  return webOrigin ? webOrigin + path : null;
}
