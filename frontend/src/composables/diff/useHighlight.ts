// Syntax tokens of both sides of a file, asked only for the lines the rows
// can show. A failed or missing answer leaves the lines plain.
import { onScopeDispose, shallowRef, toValue, watch, type MaybeRefOrGetter } from 'vue';
import type { FileDiff } from '../../schemas';
import { highlightSide, type DiffRead } from '../../stores/diffReads';
import type { ReviewTarget } from '../../model/reviewTarget';
import { blobSides, type BlobSide } from '../../model/diff/blobSides';
import type { DiffHunk, DiffLine, LineRange } from '../../model/diff/rows';
import type { Token } from '../../model/diff/segments';
import {
  HIGHLIGHT_CHUNK_LINES,
  chunkRanges,
  highlightRanges,
  tokensOfLine,
  withLines,
  type SideTokens,
} from '../../model/diff/highlightLines';

/** The lines of each side the rows in sight hold; null for a side with none. */
export interface LinesInSight {
  old: LineRange | null;
  new: LineRange | null;
}

/** How far from the lines in sight a chunk is still read ahead. */
const READ_AHEAD_LINES = HIGHLIGHT_CHUNK_LINES / 2;

/** One side's colouring, read a chunk at a time. */
interface SideReads {
  repo: string;
  side: BlobSide;
  chunks: LineRange[][];
  asked: Set<number>;
  pending: DiffRead<unknown> | null;
  stopped: boolean;
  failed: boolean;
  lines: SideTokens;
  put: (lines: SideTokens) => void;
}

/** Lines between `chunk` and `sight`; 0 when they meet. */
function distance(chunk: readonly LineRange[], sight: LineRange): number {
  const first = chunk[0]?.start ?? 0;
  const last = chunk.at(-1)?.end ?? 0;
  if (last < sight.start) return sight.start - last;
  if (first > sight.end) return first - sight.end;
  return 0;
}

/**
 * The chunk to read next: without a view, the first unread; with one, the
 * unread chunk nearest the lines in sight, unless all near them are read.
 */
function nextChunk(reads: SideReads, sight: LineRange | null | undefined): number | null {
  let best: number | null = null;
  let bestDistance = Infinity;
  reads.chunks.forEach((chunk, at) => {
    if (reads.asked.has(at)) return;
    if (sight === undefined) {
      if (best === null) best = at;
      return;
    }
    if (sight === null) return;
    const away = distance(chunk, sight);
    if (away <= READ_AHEAD_LINES && away < bestDistance) {
      best = at;
      bestDistance = away;
    }
  });
  return best;
}

export function useHighlight(
  root: MaybeRefOrGetter<string | null>,
  target: MaybeRefOrGetter<ReviewTarget | null>,
  file: MaybeRefOrGetter<FileDiff>,
  hunks: MaybeRefOrGetter<readonly DiffHunk[]>,
  enabled: MaybeRefOrGetter<boolean>,
  shownRanges: MaybeRefOrGetter<readonly LineRange[]>,
  /** The lines in sight: only the chunks near them are read. Without it every chunk is read in order. */
  inSight?: MaybeRefOrGetter<LinesInSight | null>,
) {
  const tokens = shallowRef<{ old: SideTokens; new: SideTokens }>({ old: null, new: null });
  let lastKey: string | null = null;
  let lastBase: string | null = null;
  let lastOldRanges: string | null = null;
  const reads: { old: SideReads | null; new: SideReads | null } = { old: null, new: null };

  function stop(side: SideReads | null) {
    if (!side) return;
    side.pending?.cancel();
    side.pending = null;
    side.stopped = true;
  }

  function sightOf(which: 'old' | 'new'): LineRange | null | undefined {
    if (inSight === undefined) return undefined;
    return toValue(inSight)?.[which] ?? null;
  }

  // A chunk at a time: the back end colours the whole file for the first and
  // answers the rest from its cache, and the page parses a small answer at a
  // time, for the lines in sight, instead of stalling on one of many megabytes.
  function fill(side: SideReads | null, which: 'old' | 'new') {
    if (!side || side.stopped || side.failed || side.pending) return;
    const at = nextChunk(side, sightOf(which));
    if (at === null) return;
    side.asked.add(at);
    const chunk = side.chunks[at]!;
    const read = highlightSide(side.repo, side.side, chunk);
    side.pending = read;
    read.answer
      .then(
        (answer) => answer.lines as Token[][],
        () => null,
      )
      .then((answer) => {
        if (side.pending !== read) return;
        side.pending = null;
        if (answer === null) {
          side.failed = true;
          if (side.lines === null) side.put(null);
          return;
        }
        side.lines = side.lines === null ? answer : withLines(side.lines, answer, chunk);
        side.put(side.lines);
        fill(side, which);
      });
  }

  function fillBoth() {
    fill(reads.old, 'old');
    fill(reads.new, 'new');
  }

  function readsOf(repo: string, side: BlobSide, ranges: LineRange[], lines: SideTokens, put: (lines: SideTokens) => void): SideReads {
    const chunks = chunkRanges(ranges, HIGHLIGHT_CHUNK_LINES);
    return { repo, side, chunks, asked: new Set(), pending: null, stopped: false, failed: false, lines, put };
  }

  function run() {
    const repo = toValue(root);
    const shown = toValue(target);
    const now = toValue(file);
    if (!toValue(enabled) || !repo || !shown || now.isBinary) {
      lastKey = lastBase = lastOldRanges = null;
      stop(reads.old);
      stop(reads.new);
      reads.old = reads.new = null;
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
    const keepOld = sameBase && oldRanges === lastOldRanges && reads.old !== null && !reads.old.failed;
    lastKey = key;
    lastBase = base;
    lastOldRanges = oldRanges;
    if (!keepOld) stop(reads.old);
    stop(reads.new);
    // The same texts keep the colours they have: another range only adds lines.
    if (!sameBase) tokens.value = { old: null, new: null };
    const kept = tokens.value;
    if (!keepOld)
      reads.old = sides.old
        ? readsOf(repo, sides.old, ranges.old, kept.old, (lines) => (tokens.value = { ...tokens.value, old: lines }))
        : null;
    reads.new = sides.new
      ? readsOf(repo, sides.new, ranges.new, kept.new, (lines) => (tokens.value = { ...tokens.value, new: lines }))
      : null;
    fillBoth();
  }

  watch(() => [toValue(root), toValue(target), toValue(file), toValue(hunks), toValue(enabled), toValue(shownRanges)], run, {
    immediate: true,
  });
  if (inSight !== undefined) watch(() => toValue(inSight), fillBoth);
  // A view that goes (another file chosen) stops its colouring: the back end
  // would go on with a long file, and its answer would still reach the page.
  onScopeDispose(() => {
    stop(reads.old);
    stop(reads.new);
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
