/** The lower-cased words of a query, for `matchesWords`; none for a blank query. */
export function queryWords(query: string): string[] {
  return query.trim().toLowerCase().split(/\s+/).filter(Boolean);
}

/** Whether every word occurs in `lowered` (a lower-cased text), in order, each after the end of the previous one. */
export function matchesWords(lowered: string, words: readonly string[]): boolean {
  let from = 0;
  for (const word of words) {
    const at = lowered.indexOf(word, from);
    if (at < 0) return false;
    from = at + word.length;
  }
  return true;
}

/**
 * Whether every word of `query` occurs in `text`, in the query's order, each
 * after the end of the previous one; case is ignored. A blank query matches.
 */
export function matchesQuery(text: string, query: string): boolean {
  return matchesWords(text.toLowerCase(), queryWords(query));
}

/**
 * `matchesQuery` over a list, for a list filtered at every keystroke: each
 * item's text is lower-cased once, when the filter is made; a blank query
 * answers the list itself.
 */
export function wordFilter<T>(items: readonly T[], textOf: (item: T) => string): (query: string) => readonly T[] {
  const lowered = items.map((item) => textOf(item).toLowerCase());
  return (query) => {
    const words = queryWords(query);
    if (words.length === 0) return items;
    return items.filter((_, at) => matchesWords(lowered[at]!, words));
  };
}
