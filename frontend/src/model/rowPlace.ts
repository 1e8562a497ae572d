// Which row a list's selection (or the focus) follows as its rows change: the
// same row, by its key, wherever it went; when it left, the row now at its place.

/**
 * The key that `key` stands for among `after`, the rows that followed `before`:
 * itself while it is listed; else the first row after it in `before` that is
 * still listed, else the nearest one before it; else the row at its index (or the
 * last); null when `after` is empty or `key` was not listed.
 */
export function rowAtPlace<K>(before: readonly K[], after: readonly K[], key: K): K | null {
  if (after.includes(key)) return key;
  const at = before.indexOf(key);
  if (at < 0 || after.length === 0) return null;
  const listed = new Set(after);
  const stayed = [...before.slice(at + 1), ...before.slice(0, at).reverse()].find((each) => listed.has(each));
  return stayed ?? after[Math.min(at, after.length - 1)]!;
}

/**
 * The index a selection at `current` (the row `key`, or none) takes among
 * `after`: the index of `rowAtPlace`, else `current` kept within the rows.
 */
export function followedIndex<K>(before: readonly K[], after: readonly K[], key: K | null, current: number): number {
  const next = key === null ? null : rowAtPlace(before, after, key);
  return next === null ? Math.min(current, after.length - 1) : after.indexOf(next);
}
