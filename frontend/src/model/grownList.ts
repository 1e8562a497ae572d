// A streamed list grows at its end, instalment by instalment. A list grown
// with `grown` remembers the list it came from, so what is derived from it
// (a filter, counts, folder groups) is carried forward over the items added
// since the list it last saw: an instalment costs its own items, not every
// item before it again. Any other new list is derived whole.

const parents = new WeakMap<readonly unknown[], readonly unknown[]>();

/** `list` with `added` at its end: a new list that remembers `list`; `list` itself when nothing is added. */
export function grown<T>(list: readonly T[], added: readonly T[]): readonly T[] {
  if (added.length === 0) return list;
  const next = list.concat(added);
  parents.set(next, list);
  return next;
}

/** The items `list` holds past `before` when it was grown from it in one step or more, else null. */
export function addedSince<T>(list: readonly T[], before: readonly T[]): readonly T[] | null {
  let at: readonly unknown[] | undefined = list;
  while (at !== undefined && at !== before) at = parents.get(at);
  if (at === undefined) return null;
  return list === before ? [] : list.slice(before.length);
}

/**
 * A value derived from a growing list and a context: `add` takes the value
 * derived so far and the items added since, and answers the new value. It
 * takes every item from `start()` at first, and whenever the list was not
 * grown from the last one or the context is another; the same value comes
 * back while nothing was added.
 */
export function foldGrowing<T, S, C = undefined>(start: () => S, add: (value: S, items: readonly T[], context: C) => S) {
  let seen: readonly T[] | null = null;
  let seenContext: C | undefined;
  let value: S;
  return (list: readonly T[], context: C): S => {
    const added = seen !== null && Object.is(context, seenContext) ? addedSince(list, seen) : null;
    if (added === null) value = add(start(), list, context);
    else if (added.length > 0) value = add(value, added, context);
    seen = list;
    seenContext = context;
    return value;
  };
}

/** A filter of a growing list whose answer grows along with it; the context is the kept test itself. */
export function growingFilter<T>() {
  return foldGrowing<T, readonly T[], (item: T) => boolean>(
    () => [],
    (kept, items, keep) => grown(kept, items.filter(keep)),
  );
}

/** The keys of a growing list's items; the set grows in place, so it suits a reader that looks at once, not a computed value. */
export function growingKeys<T>(keyOf: (item: T) => string) {
  const fold = foldGrowing<T, Set<string>>(
    () => new Set(),
    (keys, items) => {
      for (const item of items) keys.add(keyOf(item));
      return keys;
    },
  );
  return (list: readonly T[]): ReadonlySet<string> => fold(list, undefined);
}
