// The strip workers kept between the resizes of a batch: reused while they come back in time,
// ended once idle, never shared by two resizes at once.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { StripWorkerPool, type PooledWorker } from "./resize-strips";

let made = 0;
interface Fake extends PooledWorker {
  id: number;
  ended: boolean;
}
const fake = (): Fake => ({
  id: ++made,
  ended: false,
  call: () => Promise.reject(new Error("not called here")),
  terminate() {
    this.ended = true;
  },
});

beforeEach(() => {
  made = 0;
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe("the strip worker pool", () => {
  it("hands the same workers to the next resize, and ends them once idle", () => {
    const pool = new StripWorkerPool(fake, 5000, 4);
    const first = pool.take(3);
    pool.give(first);
    vi.advanceTimersByTime(4000);
    const second = pool.take(4);
    expect(second.map((w) => w.id)).toEqual([1, 2, 3, 4]);
    pool.give(second);
    vi.advanceTimersByTime(4999);
    expect(second.some((w) => w.ended)).toBe(false);
    vi.advanceTimersByTime(1);
    expect(second.every((w) => w.ended)).toBe(true);
    expect(pool.take(2).map((w) => w.id)).toEqual([5, 6]);
  });

  it("gives a resize that finds the workers taken its own, and keeps no more than its most", () => {
    const pool = new StripWorkerPool(fake, 5000, 3);
    const one = pool.take(3);
    const other = pool.take(3);
    expect(other.map((w) => w.id)).toEqual([4, 5, 6]);
    pool.give(one);
    pool.give(other);
    expect(other.every((w) => w.ended)).toBe(true);
    expect(one.some((w) => w.ended)).toBe(false);
  });
});
