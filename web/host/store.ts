// The small-store convention: get, set and subscribe, with a hook for views.

import { useSyncExternalStore } from "react";

export interface Store<T> {
  get(): T;
  set(value: T): void;
  subscribe(listener: () => void): () => void;
}

/** `persist` runs after the value in memory changed and before the listeners are told. */
export function createStore<T>(initial: T, persist: (value: T) => void = () => undefined): Store<T> {
  let current = initial;
  const listeners: Array<() => void> = [];
  return {
    get: () => current,
    set(value) {
      current = value;
      persist(value);
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      const entry = () => listener();
      listeners.push(entry);
      return () => {
        const index = listeners.indexOf(entry);
        if (index >= 0) listeners.splice(index, 1);
      };
    },
  };
}

export function useStore<T>(store: Store<T>): T {
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}
