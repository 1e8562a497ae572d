// The pure parts of find in diff: case folding that keeps offsets, the
// matches of one line, and which match stays current when the files change.
import type { DiffHunk } from './rows';

export const FIND_LIMIT = 10_000;

export interface FindFile {
  key: string;
  hunks: readonly DiffHunk[];
}
export interface FindMatch {
  key: string;
  hunk: number;
  line: number;
  start: number;
  end: number;
  text: string;
}

/** Lower case that never changes a text's length, so offsets stay those of the shown line. */
export function foldCase(text: string): string {
  const lower = text.toLowerCase();
  if (lower.length === text.length) return lower;
  let folded = '';
  for (const char of text) {
    const own = char.toLowerCase();
    folded += own.length === char.length ? own : char;
  }
  return folded;
}

/** Non-overlapping occurrences of `query` in `text`, as [start, end] offsets. */
export function occurrences(text: string, query: string, matchCase: boolean): [number, number][] {
  if (query === '') return [];
  const haystack = matchCase ? text : foldCase(text);
  const needle = matchCase ? query : foldCase(query);
  const found: [number, number][] = [];
  let from = 0;
  for (;;) {
    const at = haystack.indexOf(needle, from);
    if (at < 0) return found;
    found.push([at, at + needle.length]);
    from = at + needle.length;
  }
}

/** A resumable walk over files: each call adds matches until `budgetMs` is spent or the limit is hit. */
export function createFindWalk(
  files: readonly FindFile[],
  query: string,
  matchCase: boolean,
  now: () => number = performance.now.bind(performance),
) {
  const matches: FindMatch[] = [];
  let file = 0;
  let hunk = 0;
  let line = 0;
  return {
    matches,
    /** Answers true when the walk is finished. */
    step(budgetMs: number): boolean {
      const until = now() + budgetMs;
      let checked = 0;
      while (file < files.length && matches.length < FIND_LIMIT) {
        const hunks = files[file]!.hunks;
        if (hunk >= hunks.length) {
          file++;
          hunk = 0;
          line = 0;
          continue;
        }
        const lines = hunks[hunk]!.lines;
        if (line >= lines.length) {
          hunk++;
          line = 0;
          continue;
        }
        const text = lines[line]!.text;
        for (const [start, end] of occurrences(text, query, matchCase)) {
          if (matches.length >= FIND_LIMIT) break;
          matches.push({ key: files[file]!.key, hunk, line, start, end, text });
        }
        line++;
        // Reading the clock costs more than matching a short line.
        if (++checked % 256 === 0 && now() >= until) return false;
      }
      return true;
    },
  };
}

function compareOrder(a: [number, number, number, number], b: [number, number, number, number]): number {
  for (let i = 0; i < 4; i++) if (a[i] !== b[i]) return a[i]! - b[i]!;
  return 0;
}

/** The match to keep current after the files changed: the same line's match if it is still there, else the next one. */
export function keptMatch(previous: FindMatch, matches: readonly FindMatch[], fileOrder: (key: string) => number): number {
  let best = -1;
  let bestDistance = Infinity;
  matches.forEach((match, index) => {
    if (match.key !== previous.key || match.text !== previous.text || match.start !== previous.start) return;
    const distance = Math.abs(match.hunk - previous.hunk) * 1_000_000 + Math.abs(match.line - previous.line);
    if (distance < bestDistance) {
      best = index;
      bestDistance = distance;
    }
  });
  if (best >= 0) return best;
  if (matches.length === 0) return -1;
  const place = (match: FindMatch): [number, number, number, number] => [fileOrder(match.key), match.hunk, match.line, match.start];
  const after = matches.findIndex((match) => compareOrder(place(match), place(previous)) > 0);
  return after >= 0 ? after : 0;
}
