// The connectivity of the sidebar pill: the web view's network state and the account's reachability.

import { useSyncExternalStore } from "react";
import { useSession } from "../../host/session";

function subscribeNetwork(listener: () => void): () => void {
  window.addEventListener("online", listener);
  window.addEventListener("offline", listener);
  return () => {
    window.removeEventListener("online", listener);
    window.removeEventListener("offline", listener);
  };
}

function networkUp(): boolean {
  return typeof navigator === "undefined" ? true : navigator.onLine;
}

export function isOnline(networkReported: boolean, accountUnreachable: boolean | undefined): boolean {
  return networkReported && accountUnreachable !== true;
}

export function useOnline(): boolean {
  const network = useSyncExternalStore(subscribeNetwork, networkUp, () => true);
  return isOnline(network, useSession().unreachable);
}
