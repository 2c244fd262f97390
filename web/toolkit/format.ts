// How counts and sizes are written in the texts every tool and the tool page show.

export function countNoun(n: number, noun = "file"): string {
  return `${n} ${noun}${n === 1 ? "" : "s"}`;
}

export function formatBytes(n: number): string {
  if (n < 1000) return n === 1 ? "1 byte" : `${n} bytes`;
  if (n > 1048576) return `${(n / 1048576).toFixed(1)} MB`;
  return `${Math.max(1, Math.round(n / 1024))} KB`;
}
