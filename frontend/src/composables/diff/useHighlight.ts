// Syntax tokens of both sides of a file, asked only for the lines the rows
// can show. A failed or missing answer leaves the lines plain.
import { onScopeDispose, shallowRef, toValue, watch, type MaybeRefOrGetter } from 'vue';
import { cancelOperation, highlightFile, makeOperationId } from '../../client';
import type { FileDiff } from '../../schemas';
import type { ReviewTarget } from '../../stores/review/target';
import { blobSides, type BlobSide } from './blobSides';
import { mergeRanges, type DiffHunk, type DiffLine, type LineRange } from './rows';
import type { Token } from './segments';

type SideTokens = Token[][] | null;

/** The line ranges each side is highlighted over. */
export function highlightRanges(hunks: readonly DiffHunk[], shown: readonly LineRange[]): { old: LineRange[]; new: LineRange[] } {
  const old = hunks.map((hunk) => ({ start: Math.max(1, hunk.oldStart), end: Math.max(1, hunk.oldStart) + Math.max(hunk.oldLines, 1) - 1 }));
  const added = hunks.map((hunk) => ({ start: Math.max(1, hunk.newStart), end: Math.max(1, hunk.newStart) + Math.max(hunk.newLines, 1) - 1 }));
  return { old, new: mergeRanges([...added, ...shown]) };
}

export function tokensOfLine(line: DiffLine, tokens: { old: SideTokens; new: SideTokens }): Token[] {
  const [side, number] = line.kind === 'removed' ? [tokens.old, line.oldNumber] : [tokens.new, line.newNumber];
  if (!side || number === null) return [];
  return side[number - 1] ?? [];
}

export function useHighlight(
  root: MaybeRefOrGetter<string | null>,
  target: MaybeRefOrGetter<ReviewTarget | null>,
  file: MaybeRefOrGetter<FileDiff>,
  hunks: MaybeRefOrGetter<readonly DiffHunk[]>,
  enabled: MaybeRefOrGetter<boolean>,
  shownRanges: MaybeRefOrGetter<readonly LineRange[]>,
) {
  const tokens = shallowRef<{ old: SideTokens; new: SideTokens }>({ old: null, new: null });
  let lastKey: string | null = null;
  let lastBase: string | null = null;
  let lastOldRanges: string | null = null;
  let outstanding: string[] = [];
  let round = 0;

  function ask(repo: string, side: BlobSide, ranges: LineRange[], current: number, put: (lines: SideTokens) => void) {
    const id = makeOperationId('hl');
    outstanding.push(id);
    highlightFile(repo, side.at, side.path, ranges, id)
      .then(
        (answer) => answer.lines as Token[][],
        () => null,
      )
      .then((lines) => {
        outstanding = outstanding.filter((other) => other !== id);
        if (current === round) put(lines);
      });
  }

  function run() {
    const repo = toValue(root);
    const shown = toValue(target);
    const now = toValue(file);
    if (!toValue(enabled) || !repo || !shown || now.isBinary) {
      lastKey = lastBase = lastOldRanges = null;
      round++;
      tokens.value = { old: null, new: null };
      return;
    }
    const sides = blobSides(shown, now);
    const ranges = highlightRanges(toValue(hunks), toValue(shownRanges));
    const base = JSON.stringify([repo, sides, now.oldId, now.newId]);
    const key = JSON.stringify([base, ranges]);
    if (key === lastKey) return;
    const sameBase = base === lastBase;
    const oldRanges = JSON.stringify(ranges.old);
    const keepOld = sameBase && oldRanges === lastOldRanges && tokens.value.old !== null;
    lastKey = key;
    lastBase = base;
    lastOldRanges = oldRanges;
    for (const id of outstanding) void cancelOperation(id).catch(() => undefined);
    outstanding = [];
    const current = ++round;
    if (!sameBase) tokens.value = { old: null, new: null };
    if (sides.old && !keepOld) ask(repo, sides.old, ranges.old, current, (lines) => (tokens.value = { ...tokens.value, old: lines }));
    if (sides.new) ask(repo, sides.new, ranges.new, current, (lines) => (tokens.value = { ...tokens.value, new: lines }));
  }

  watch(() => [toValue(root), toValue(target), toValue(file), toValue(hunks), toValue(enabled), toValue(shownRanges)], run, {
    immediate: true,
  });
  // A view that goes (another file chosen) stops its colouring: the back end
  // would go on with a long file, and its answer would still reach the page.
  onScopeDispose(() => {
    round++;
    for (const id of outstanding) void cancelOperation(id).catch(() => undefined);
    outstanding = [];
  });

  return {
    tokens,
    tokensOf: (line: DiffLine) => tokensOfLine(line, tokens.value),
    reload: () => {
      lastKey = lastBase = null;
      run();
    },
  };
}
