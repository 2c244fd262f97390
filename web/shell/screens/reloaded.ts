// The host reloads the window by itself when the page's process ended (a crash, or the system
// ran out of memory), with a mark in the address; the page then says so once.

/** The query word the host adds to the address (src/common/page_recovery.h). */
export const RELOADED_MARK = "reloaded";

export const RELOADED_TEXT =
  "The window was reloaded because its page stopped unexpectedly; open files and results not yet saved were lost.";

export interface PageAddress {
  search: string;
  pathname: string;
  hash: string;
}

/**
 * Whether this page is such a reload. The mark is taken out of the address (through `replace`),
 * so that a later reload of the page does not say it again.
 */
export function takeReloadedMark(address: PageAddress, replace: (url: string) => void): boolean {
  const query = new URLSearchParams(address.search);
  if (!query.has(RELOADED_MARK)) return false;
  query.delete(RELOADED_MARK);
  const rest = query.toString();
  replace(address.pathname + (rest === "" ? "" : "?" + rest) + address.hash);
  return true;
}

let taken: boolean | undefined;

/** The answer for this page, taken from its address the first time it is asked. */
export function pageWasReloaded(): boolean {
  if (taken === undefined) {
    taken =
      typeof window !== "undefined" &&
      takeReloadedMark(window.location, (url) => window.history.replaceState(window.history.state, "", url));
  }
  return taken;
}
