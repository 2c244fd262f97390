// A time-out that counts only the time in which the page's thread could run: a page blocked
// for a while (a long layout, a big file being read) could not have heard an answer meanwhile.

export interface AwakeClock {
  now(): number;
  every(tick: () => void, ms: number): unknown;
  stop(handle: unknown): void;
}

export const pageClock: AwakeClock = {
  now: () => performance.now(),
  every: (tick, ms) => setInterval(tick, ms),
  stop: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
};

/**
 * Calls `expire` once the page has been running for `ms`; returns the stop. A page that could
 * not run (busy drawing the shell on a loaded machine) could not read an answer either, so
 * such a stall counts as two ticks at most: the time-out measures the other side's silence.
 */
export function startAwakeTimer(ms: number, expire: () => void, clock: AwakeClock = pageClock): () => void {
  const tick = Math.max(1, Math.min(250, ms / 8));
  let awake = 0;
  let last = clock.now();
  const handle = clock.every(() => {
    const now = clock.now();
    awake += Math.min(now - last, 2 * tick);
    last = now;
    if (awake >= ms) {
      clock.stop(handle);
      expire();
    }
  }, tick);
  return () => clock.stop(handle);
}
