// A double click counts only when both of its presses were primary presses on
// the same item. The item under the second press may have slid into the place
// of one just removed, and a right press may be followed by a left release
// and a double click (as synthesised input delivers two context clicks).

export interface DoubleClickGuard {
  /** Notes a mouse press on the item `key`; call it from the item's mousedown. */
  press(key: string, event: MouseEvent): void;
  /** Whether a double click on the item `key` follows two primary presses on it. */
  accepts(key: string): boolean;
}

export function useDoubleClickGuard(): DoubleClickGuard {
  const presses: { key: string; primary: boolean }[] = [];
  return {
    press(key, event) {
      presses.push({ key, primary: event.button === 0 });
      if (presses.length > 2) presses.shift();
    },
    accepts(key) {
      return presses.length === 2 && presses.every((press) => press.primary && press.key === key);
    },
  };
}
