// Views the first screen does not draw live in chunks of their own: the start parses and runs
// only what it shows. Each view loads when it is first shown, or earlier when its owner asks.

import { useSyncExternalStore, type ComponentType } from "react";

export interface LazyView<P extends object> {
  /** Loads the view; calls during a load share it, and a failed load is tried again next time. */
  load(): Promise<ComponentType<P>>;
  /** The view once loaded, else undefined; the caller renders again when it arrives. */
  useView(): ComponentType<P> | undefined;
}

export function lazyView<P extends object>(importView: () => Promise<ComponentType<P>>): LazyView<P> {
  let view: ComponentType<P> | undefined;
  let loading: Promise<ComponentType<P>> | undefined;
  const listeners = new Set<() => void>();
  const subscribe = (listener: () => void) => {
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  };
  const current = () => view;
  return {
    load() {
      loading ??= importView().then(
        (loaded) => {
          view = loaded;
          for (const listener of listeners) listener();
          return loaded;
        },
        (failure: unknown) => {
          loading = undefined;
          throw failure;
        },
      );
      return loading;
    },
    useView: () => useSyncExternalStore(subscribe, current, current),
  };
}
