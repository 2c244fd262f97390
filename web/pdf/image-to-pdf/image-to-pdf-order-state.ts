// The page order's keyboard and pointer rules, apart from the list that draws them.

/** The letters after the name's last dot, upper-cased, at most four. */
export function extensionLabel(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot >= 0 ? name.slice(dot + 1, dot + 5).toUpperCase() : "";
}

/** The position a dragged item takes: how many other items have their middle above the pointer. */
export function dragPosition(middles: readonly number[], dragged: number, pointerY: number): number {
  return middles.filter((middle, i) => i !== dragged && middle < pointerY).length;
}

/** Where a key moves the page at `position` of `count`; none for a key that moves nothing. */
export function keyTarget(key: string, position: number, count: number): number | undefined {
  switch (key) {
    case "ArrowUp":
      return position - 1;
    case "ArrowDown":
      return position + 1;
    case "Home":
      return 0;
    case "End":
      return count - 1;
    default:
      return undefined;
  }
}
