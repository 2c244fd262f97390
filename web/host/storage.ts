// Local-storage access for the small stores: reads that fail give nothing, writes that fail are ignored.

function storage(): Storage | undefined {
  try {
    return typeof localStorage === "undefined" ? undefined : localStorage;
  } catch {
    return undefined;
  }
}

/** The parsed JSON stored under the key; undefined when nothing is stored or it cannot be read or parsed. */
export function readStoredJson(key: string): unknown {
  try {
    const text = storage()?.getItem(key);
    if (text === null || text === undefined) return undefined;
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

export function writeStoredJson(key: string, value: unknown): void {
  try {
    storage()?.setItem(key, JSON.stringify(value));
  } catch {
    // A full or unavailable storage is ignored: the value in memory holds for this launch.
  }
}

export function readStoredText(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Writes a text; false when the storage refused it. */
export function writeStoredText(key: string, value: string): boolean {
  try {
    const s = storage();
    if (!s) return false;
    s.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeStored(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // ignored like a failed write
  }
}

// Stored values are outside input: anything of the wrong type or out of bounds reads as absent.

/** A non-empty text of at most `max` characters, else null. */
export function storedText(value: unknown, max: number): string | null {
  return typeof value === "string" && value !== "" && value.length <= max ? value : null;
}

/** A whole number from 0 up, else `fallback`. */
export function storedCount(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isSafeInteger(value) && value >= 0 ? value : fallback;
}

/** The furthest time from the epoch a date can hold, in milliseconds. */
const DATE_RANGE_MS = 8.64e15;

/** A time in milliseconds that every date formatter accepts, else null. */
export function storedTime(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) && Math.abs(value) <= DATE_RANGE_MS ? value : null;
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}
