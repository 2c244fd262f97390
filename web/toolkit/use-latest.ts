import { useRef, type RefObject } from "react";

/**
 * A ref holding the value of the latest render. An effect that should run again only when some
 * of what it reads changes reads the rest through it.
 */
export function useLatest<T>(value: T): RefObject<T> {
  const ref = useRef(value);
  ref.current = value;
  return ref;
}
