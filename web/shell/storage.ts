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
