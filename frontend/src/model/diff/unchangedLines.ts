// The new file's text as lines, and whether they are still the text the diff
// was made from.
import type { DiffHunk } from './rows';

/** A text split into lines: the final newline ends the last line, it does not start another. */
export function splitLines(text: string): string[] {
  if (text === '') return [];
  const lines = text.split('\n');
  if (lines.at(-1) === '') lines.pop();
  return lines;
}

const withoutSpace = (text: string) => text.replace(/\s+/g, '');

/** Whether `lines` is the text the hunks were made from, white space aside. */
export function linesMatchHunks(lines: readonly string[], hunks: readonly DiffHunk[]): boolean {
  for (const hunk of hunks) {
    for (const line of hunk.lines) {
      if (line.newNumber === null) continue;
      const own = lines[line.newNumber - 1];
      if (own === undefined) return false;
      if (own !== line.text && withoutSpace(own) !== withoutSpace(line.text)) return false;
    }
  }
  return true;
}
