// The rows a file's diff is drawn from: hunk headers, lines (unified) or pairs
// (side by side), and the stretches between hunks as gap rows that open onto
// the new file's unchanged lines. Keys are stable across rebuilds so that the
// virtual list keeps its elements when a gap opens.
import type { FileDiff } from '../../schemas';

export type DiffHunk = FileDiff['hunks'][number];
export type DiffLine = DiffHunk['lines'][number];
export type DiffLayout = 'unified' | 'side-by-side';
export type GapPlace = 'top' | 'middle' | 'bottom';

export interface LineRange {
  start: number;
  end: number;
}

export interface HunkRowData {
  kind: 'hunk';
  key: string;
  hunkIndex: number;
  hunk: DiffHunk;
}
export interface LineRowData {
  kind: 'line';
  key: string;
  hunkIndex: number;
  lineIndex: number;
  line: DiffLine;
}
export interface PairRowData {
  kind: 'pair';
  key: string;
  hunkIndex: number;
  left: DiffLine | null;
  right: DiffLine | null;
  leftIndex: number | null;
  rightIndex: number | null;
}
export interface ContextRowData {
  kind: 'context';
  key: string;
  line: DiffLine;
}
export interface GapRowData {
  kind: 'gap';
  key: string;
  newStart: number;
  newEnd: number;
  oldStart: number;
  place: GapPlace;
}
export type DiffRowData = HunkRowData | LineRowData | PairRowData | ContextRowData | GapRowData;

export interface Gap {
  newStart: number;
  newEnd: number;
  oldStart: number;
  place: GapPlace;
}

export interface UnchangedLines {
  lines: string[] | null;
  revealed: LineRange[];
  whole: boolean;
}

export const REVEAL_STEP = 20;
export const LINE_ROW_HEIGHT = 20;
export const HUNK_ROW_HEIGHT = 28;

function hunkRows(hunk: DiffHunk, hunkIndex: number, layout: DiffLayout): DiffRowData[] {
  const rows: DiffRowData[] = [{ kind: 'hunk', key: `h${hunkIndex}`, hunkIndex, hunk }];
  if (layout === 'unified') {
    hunk.lines.forEach((line, lineIndex) => rows.push({ kind: 'line', key: `h${hunkIndex}-l${lineIndex}`, hunkIndex, lineIndex, line }));
    return rows;
  }
  let pairIndex = 0;
  const pair = (leftIndex: number | null, rightIndex: number | null) =>
    rows.push({
      kind: 'pair',
      key: `h${hunkIndex}-p${pairIndex++}`,
      hunkIndex,
      left: leftIndex === null ? null : hunk.lines[leftIndex]!,
      right: rightIndex === null ? null : hunk.lines[rightIndex]!,
      leftIndex,
      rightIndex,
    });
  const lines = hunk.lines;
  let at = 0;
  while (at < lines.length) {
    if (lines[at]!.kind === 'context') {
      pair(at, at);
      at++;
      continue;
    }
    const removedStart = at;
    while (at < lines.length && lines[at]!.kind === 'removed') at++;
    const addedStart = at;
    while (at < lines.length && lines[at]!.kind === 'added') at++;
    const removed = addedStart - removedStart;
    const added = at - addedStart;
    for (let i = 0; i < Math.max(removed, added); i++) {
      pair(i < removed ? removedStart + i : null, i < added ? addedStart + i : null);
    }
  }
  return rows;
}

/** The stretches of the new file that no hunk shows; `total` is the new file's line count when known. */
export function hunkGaps(hunks: readonly DiffHunk[], total: number | null): Gap[] {
  const gaps: Gap[] = [];
  let newCursor = 1;
  let oldCursor = 1;
  hunks.forEach((hunk, index) => {
    let first = Infinity;
    let last = -Infinity;
    let oldLast = -Infinity;
    for (const line of hunk.lines) {
      if (line.newNumber !== null) {
        first = Math.min(first, line.newNumber);
        last = Math.max(last, line.newNumber);
      }
      if (line.oldNumber !== null) oldLast = Math.max(oldLast, line.oldNumber);
    }
    if (first === Infinity) {
      first = hunk.newStart + 1;
      last = hunk.newStart;
    }
    if (oldLast === -Infinity) oldLast = hunk.oldStart;
    if (first > newCursor) {
      gaps.push({ newStart: newCursor, newEnd: first - 1, oldStart: oldCursor, place: index === 0 ? 'top' : 'middle' });
    }
    newCursor = Math.max(newCursor, last + 1);
    oldCursor = Math.max(oldCursor, oldLast + 1);
  });
  if (hunks.length > 0 && total !== null && total >= newCursor) {
    gaps.push({ newStart: newCursor, newEnd: total, oldStart: oldCursor, place: 'bottom' });
  }
  return gaps;
}

/** Ranges sorted, with overlapping or adjacent ones joined. */
export function mergeRanges(ranges: readonly LineRange[]): LineRange[] {
  const sorted = [...ranges].sort((a, b) => a.start - b.start);
  const merged: LineRange[] = [];
  for (const range of sorted) {
    const last = merged.at(-1);
    if (last && range.start <= last.end + 1) last.end = Math.max(last.end, range.end);
    else merged.push({ ...range });
  }
  return merged;
}

/** The ranges of `gap` that show their lines. */
export function shownInGap(gap: Gap, unchanged: UnchangedLines): LineRange[] {
  if (unchanged.lines === null) return [];
  if (unchanged.whole) return [{ start: gap.newStart, end: gap.newEnd }];
  const clipped = unchanged.revealed
    .map((range) => ({ start: Math.max(range.start, gap.newStart), end: Math.min(range.end, gap.newEnd) }))
    .filter((range) => range.start <= range.end);
  return mergeRanges(clipped);
}

export function gapRows(gap: Gap, unchanged: UnchangedLines): DiffRowData[] {
  const rows: DiffRowData[] = [];
  const lines = unchanged.lines;
  const context = (n: number) =>
    rows.push({
      kind: 'context',
      key: `c${n}`,
      line: {
        kind: 'context',
        oldNumber: gap.oldStart + (n - gap.newStart),
        newNumber: n,
        text: lines?.[n - 1] ?? '',
        spans: [],
        noNewline: false,
      },
    });
  const hidden = (start: number, end: number) => {
    if (start > end) return;
    if (start === end && lines !== null) context(start);
    else
      rows.push({
        kind: 'gap',
        key: `g${start}`,
        newStart: start,
        newEnd: end,
        oldStart: gap.oldStart + (start - gap.newStart),
        place: gap.place,
      });
  };
  let cursor = gap.newStart;
  for (const range of shownInGap(gap, unchanged)) {
    hidden(cursor, range.start - 1);
    for (let n = range.start; n <= range.end; n++) context(n);
    cursor = range.end + 1;
  }
  hidden(cursor, gap.newEnd);
  return rows;
}

// Spreading a hunk of tens of thousands of rows into push() would exceed the engine's argument limit.
function append<T>(target: T[], items: readonly T[]): void {
  for (const item of items) target.push(item);
}

export function buildDiffRows(hunks: readonly DiffHunk[], layout: DiffLayout, unchanged: UnchangedLines | null): DiffRowData[] {
  if (unchanged === null) {
    const rows: DiffRowData[] = [];
    hunks.forEach((hunk, index) => append(rows, hunkRows(hunk, index, layout)));
    return rows;
  }
  const gaps = hunkGaps(hunks, unchanged.lines === null ? null : unchanged.lines.length);
  const rows: DiffRowData[] = [];
  let gapAt = 0;
  hunks.forEach((hunk, index) => {
    const before = gaps[gapAt];
    if (before && before.place !== 'bottom' && before.newEnd < firstNewLine(hunk)) {
      append(rows, gapRows(before, unchanged));
      gapAt++;
    }
    append(rows, hunkRows(hunk, index, layout));
  });
  const bottom = gaps[gapAt];
  if (bottom?.place === 'bottom') append(rows, gapRows(bottom, unchanged));
  return rows;
}

function firstNewLine(hunk: DiffHunk): number {
  for (const line of hunk.lines) if (line.newNumber !== null) return line.newNumber;
  return hunk.newStart + 1;
}

/** The new-file line a gap reveal adds. */
export function revealRange(gap: Pick<Gap, 'newStart' | 'newEnd'>, how: 'next' | 'previous' | 'all'): LineRange {
  if (how === 'next') return { start: gap.newStart, end: Math.min(gap.newEnd, gap.newStart + REVEAL_STEP - 1) };
  if (how === 'previous') return { start: Math.max(gap.newStart, gap.newEnd - REVEAL_STEP + 1), end: gap.newEnd };
  return { start: gap.newStart, end: gap.newEnd };
}

// ---- positions -------------------------------------------------------------

/** The new-file line nearest to line `index` of `hunk`, or null when the hunk removes the whole file. */
export function newLineNear(hunk: DiffHunk, index: number): number | null {
  if (hunk.newStart === 0 && hunk.newLines === 0) return null;
  const own = hunk.lines[index]?.newNumber;
  if (own !== null && own !== undefined) return own;
  for (let i = index + 1; i < hunk.lines.length; i++) {
    const next = hunk.lines[i]!.newNumber;
    if (next !== null) return next;
  }
  for (let i = index - 1; i >= 0; i--) {
    const previous = hunk.lines[i]!.newNumber;
    if (previous !== null) return previous + 1;
  }
  return hunk.newStart;
}

export function newLineOfRow(row: DiffRowData, hunks: readonly DiffHunk[]): number | null {
  switch (row.kind) {
    case 'gap':
      return row.newStart;
    case 'context':
      return row.line.newNumber;
    case 'hunk':
      return newLineNear(row.hunk, 0);
    case 'line':
      return newLineNear(hunks[row.hunkIndex]!, row.lineIndex);
    case 'pair': {
      const index = row.rightIndex ?? row.leftIndex;
      return index === null ? null : newLineNear(hunks[row.hunkIndex]!, index);
    }
  }
}

export function firstChangedLine(hunks: readonly DiffHunk[]): number | null {
  const hunk = hunks[0];
  if (!hunk) return null;
  const index = hunk.lines.findIndex((line) => line.kind !== 'context');
  return newLineNear(hunk, Math.max(0, index));
}

/** The 1-based line of the first conflict marker, or null. */
export function firstConflictLine(text: string): number | null {
  const lines = text.split('\n');
  const at = lines.findIndex((line) => line.startsWith('<<<<<<<'));
  return at < 0 ? null : at + 1;
}

/** The last index whose item `test` accepts, or -1. */
export function lastIndexWhere<T>(list: readonly T[], test: (item: T) => boolean): number {
  for (let i = list.length - 1; i >= 0; i--) if (test(list[i]!)) return i;
  return -1;
}

const leadingRange = /^@@.*?@@/;

export function hunkRange(hunk: Pick<DiffHunk, 'header'>): string {
  return leadingRange.exec(hunk.header)?.[0] ?? hunk.header;
}

export function hunkContext(hunk: Pick<DiffHunk, 'header'>): string {
  const range = leadingRange.exec(hunk.header);
  return range ? hunk.header.slice(range[0].length).replace(/^\s+/, '') : '';
}
