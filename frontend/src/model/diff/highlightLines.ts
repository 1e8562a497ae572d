// Which lines of each side of a diff are coloured, in what chunks they are
// asked for, and the tokens of a line once they have come.
import { mergeRanges, type DiffHunk, type DiffLine, type LineRange } from './rows';
import type { Token } from './segments';

/** A side's tokens by line (index 0 is line 1), or null while it has none. */
export type SideTokens = Token[][] | null;

/** The line ranges each side is highlighted over. */
export function highlightRanges(hunks: readonly DiffHunk[], shown: readonly LineRange[]): { old: LineRange[]; new: LineRange[] } {
  const old = hunks.map((hunk) => ({
    start: Math.max(1, hunk.oldStart),
    end: Math.max(1, hunk.oldStart) + Math.max(hunk.oldLines, 1) - 1,
  }));
  const added = hunks.map((hunk) => ({
    start: Math.max(1, hunk.newStart),
    end: Math.max(1, hunk.newStart) + Math.max(hunk.newLines, 1) - 1,
  }));
  return { old, new: mergeRanges([...added, ...shown]) };
}

/**
 * Lines of one highlight answer. Colours that arrive while the view scrolls
 * are taken in on the page's one thread: an answer of 2,000 lines of tokens
 * (about a megabyte) held a frame for 145-170 ms side by side, one of 500
 * lines for 60-100 ms.
 */
export const HIGHLIGHT_CHUNK_LINES = 500;

/** `ranges` (sorted, apart) cut into runs of at most `size` lines each, in order; one empty run for none. */
export function chunkRanges(ranges: readonly LineRange[], size: number): LineRange[][] {
  const chunks: LineRange[][] = [];
  let chunk: LineRange[] = [];
  let room = size;
  for (const range of ranges) {
    let start = range.start;
    while (start <= range.end) {
      const end = Math.min(range.end, start + room - 1);
      chunk.push({ start, end });
      room -= end - start + 1;
      start = end + 1;
      if (room === 0) {
        chunks.push(chunk);
        chunk = [];
        room = size;
      }
    }
  }
  if (chunk.length > 0 || chunks.length === 0) chunks.push(chunk);
  return chunks;
}

/** `lines` with the lines of `ranges` taken from `answer`. */
export function withLines(lines: Token[][], answer: Token[][], ranges: readonly LineRange[]): Token[][] {
  const out = lines.slice();
  for (const range of ranges) for (let n = range.start; n <= range.end && n <= answer.length; n++) out[n - 1] = answer[n - 1] ?? [];
  return out;
}

const NO_TOKENS: readonly Token[] = Object.freeze([]);

/** The tokens of a line: the same array while its side's answer holds, so callers can keep what they made of it. */
export function tokensOfLine(line: DiffLine, tokens: { old: SideTokens; new: SideTokens }): readonly Token[] {
  const [side, number] = line.kind === 'removed' ? [tokens.old, line.oldNumber] : [tokens.new, line.newNumber];
  if (!side || number === null) return NO_TOKENS;
  return side[number - 1] ?? NO_TOKENS;
}
