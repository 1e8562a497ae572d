import { describe, expect, it } from 'vitest';
import { blobSides } from '../../src/model/diff/blobSides';
import { guardReason, paneContent } from '../../src/model/diff/guard';
import {
  buildDiffRows,
  hunkContext,
  hunkGaps,
  hunkRange,
  newLineOfRow,
  revealRange,
  type DiffHunk,
  type DiffLine,
  type UnchangedLines,
} from '../../src/model/diff/rows';
import { displayWidth, lineSegments, rowHeight, wrappedLineCount } from '../../src/model/diff/segments';
import { changedSymbolsOf } from '../../src/model/diff/changedSymbols';
import { linesMatchHunks, splitLines } from '../../src/model/diff/unchangedLines';
import { hash53, hunkKey } from '../../src/stores/review/hunkKey';
import { diffLine } from '../support/diffLines';

const line = diffLine;

function hunk(oldStart: number, newStart: number, lines: DiffLine[]): DiffHunk {
  const oldLines = lines.filter((entry) => entry.kind !== 'added').length;
  const newLines = lines.filter((entry) => entry.kind !== 'removed').length;
  return { oldStart, oldLines, newStart, newLines, header: `@@ -${oldStart},${oldLines} +${newStart},${newLines} @@ fn main()`, lines };
}

describe('side-by-side pairs', () => {
  it('pairs removed and added runs by position and fills the shorter side', () => {
    const rows = buildDiffRows(
      [
        hunk(1, 1, [
          line('context', 1, 1),
          line('removed', 2, null),
          line('removed', 3, null),
          line('removed', 4, null),
          line('added', null, 2),
          line('added', null, 3),
        ]),
      ],
      'side-by-side',
      null,
    );
    const shape = rows.map((row) => (row.kind === 'pair' ? [row.leftIndex, row.rightIndex] : row.kind));
    expect(shape).toEqual(['hunk', [0, 0], [1, 4], [2, 5], [3, null]]);
    expect(rows.map((row) => row.key)).toEqual(['h0', 'h0-p0', 'h0-p1', 'h0-p2', 'h0-p3']);
  });

  it('gives an added run without removed lines an empty left side', () => {
    const rows = buildDiffRows([hunk(3, 3, [line('added', null, 3), line('added', null, 4), line('context', 3, 5)])], 'side-by-side', null);
    expect(rows.slice(1).map((row) => row.kind === 'pair' && [row.left?.kind ?? null, row.right?.kind ?? null])).toEqual([
      [null, 'added'],
      [null, 'added'],
      ['context', 'context'],
    ]);
  });
});

describe('gaps', () => {
  // New file of 100 lines, one changed line at 47 (context 46..48): gaps 1–45 and 49–100.
  const hunks = [
    hunk(46, 46, [
      line('context', 46, 46, 'line 46'),
      line('removed', 47, null, 'old 47'),
      line('added', null, 47, 'line 47'),
      line('context', 48, 48, 'line 48'),
    ]),
  ];
  const lines = Array.from({ length: 100 }, (_, at) => `line ${at + 1}`);
  const shown = (revealed: UnchangedLines['revealed']) =>
    buildDiffRows(hunks, 'unified', { lines, revealed, whole: false }).flatMap<string | number | null>((row) =>
      row.kind === 'gap' ? [`gap ${row.newStart}-${row.newEnd}`] : row.kind === 'context' ? [row.line.newNumber] : [],
    );

  it('finds the top, middle and bottom stretches', () => {
    const twoHunks = [...hunks, hunk(60, 60, [line('context', 60, 60), line('added', null, 61)])];
    expect(hunkGaps(twoHunks, 100)).toEqual([
      { newStart: 1, newEnd: 45, oldStart: 1, place: 'top' },
      { newStart: 49, newEnd: 59, oldStart: 49, place: 'middle' },
      { newStart: 62, newEnd: 100, oldStart: 61, place: 'bottom' },
    ]);
    expect(hunkGaps(hunks, null)).toHaveLength(1);
  });

  it('opens 20 lines from either end of a 45-line gap and leaves the 5 between hidden', () => {
    const gap = { newStart: 1, newEnd: 45 };
    const rows = shown([revealRange(gap, 'next'), revealRange(gap, 'previous')]);
    const top = rows.slice(0, rows.indexOf('gap 49-100'));
    expect(top).toEqual([...Array.from({ length: 20 }, (_, i) => i + 1), 'gap 21-25', ...Array.from({ length: 20 }, (_, i) => i + 26)]);
  });

  it('shows a one-line remainder as a context line, not a gap row', () => {
    const rows = shown([{ start: 49, end: 99 }]);
    expect(rows.at(-1)).toBe(100);
    expect(rows).not.toContain('gap 100-100');
  });

  it('gives context rows the old numbers shifted like the gap', () => {
    const rows = buildDiffRows(
      [hunk(1, 1, [line('removed', 1, null), line('removed', 2, null), line('added', null, 1)]), hunk(10, 9, [line('added', null, 9)])],
      'unified',
      {
        lines: Array.from({ length: 9 }, () => 'x'),
        revealed: [],
        whole: true,
      },
    );
    const context = rows.flatMap((row) => (row.kind === 'context' ? [[row.line.oldNumber, row.line.newNumber]] : []));
    expect(context[0]).toEqual([3, 2]);
  });

  it('counts the lines only while they match the diff, white space aside', () => {
    expect(linesMatchHunks(lines, hunks)).toBe(true);
    const edited = [...lines];
    edited[45] = '  line   46 ';
    expect(linesMatchHunks(edited, hunks)).toBe(true);
    edited[46] = 'line 47 changed';
    expect(linesMatchHunks(edited, hunks)).toBe(false);
    expect(splitLines('a\nb\n')).toEqual(['a', 'b']);
    expect(splitLines('')).toEqual([]);
  });
});

describe('segments', () => {
  it('moves a find mark past an emoji by its 4 bytes', () => {
    const text = '😀 find me';
    const marks = [{ start: 3, end: 7, current: true }];
    const segments = lineSegments({ text, spans: [] }, [{ start: 0, end: 4, class: 'string' }], marks);
    expect(segments).toEqual([
      { text: '😀', emphasis: false, class: 'string' },
      { text: ' ', emphasis: false, class: 'plain' },
      { text: 'find', emphasis: false, class: 'plain', find: 'current' },
      { text: ' me', emphasis: false, class: 'plain' },
    ]);
  });

  it('splits intra-line spans out of a line without tokens', () => {
    const segments = lineSegments({ text: 'let α = 1;', spans: [{ start: 4, end: 6 }] }, [], []);
    expect(segments.map((segment) => [segment.text, segment.emphasis, segment.class])).toEqual([
      ['let ', false, 'plain'],
      ['α', true, 'plain'],
      [' = 1;', false, 'plain'],
    ]);
  });

  it.each([
    ['plain', 'abc', 4, 3],
    ['tab to the next stop', 'a\tb', 4, 5],
    ['tab width 8', '\tb', 8, 9],
    ['wide characters', '日本', 4, 4],
    ['emoji', '😀x', 4, 3],
  ])('display width: %s', (_, text, tabWidth, width) => expect(displayWidth(text, tabWidth)).toBe(width));

  it('wraps a 120-character line to 3 rows at 54 columns', () => {
    // 1,000 px body side by side: (1000 - 132) / 2 = 434 px per side, 8 px characters.
    const columns = Math.max(20, Math.floor((1000 - 132) / 2 / 8));
    expect(columns).toBe(54);
    expect(wrappedLineCount('x'.repeat(120), columns)).toBe(3);
    const pair = {
      kind: 'pair',
      key: 'p',
      hunkIndex: 0,
      left: line('removed', 1, null, 'x'.repeat(120)),
      right: null,
      leftIndex: 0,
      rightIndex: null,
    } as const;
    expect(rowHeight(pair, true, columns)).toBe(60);
    expect(rowHeight(pair, false, columns)).toBe(20);
    expect(wrappedLineCount('\t\t', 0)).toBe(1);
  });
});

describe('positions and headers', () => {
  it('has no new line for a deleted file', () => {
    const deleted: DiffHunk = {
      oldStart: 1,
      oldLines: 2,
      newStart: 0,
      newLines: 0,
      header: '@@ -1,2 +0,0 @@',
      lines: [line('removed', 1, null), line('removed', 2, null)],
    };
    const rows = buildDiffRows([deleted], 'unified', null);
    expect(rows.map((row) => newLineOfRow(row, [deleted]))).toEqual([null, null, null]);
  });

  it('takes a removed line to the next new line', () => {
    const own = hunk(5, 5, [line('context', 5, 5), line('removed', 6, null), line('context', 7, 6)]);
    const rows = buildDiffRows([own], 'unified', null);
    expect(rows.map((row) => newLineOfRow(row, [own]))).toEqual([5, 5, 6, 6]);
  });

  it.each([
    ['@@ -1,2 +1,3 @@ fn main() {', '@@ -1,2 +1,3 @@', 'fn main() {'],
    ['@@ -1 +1 @@', '@@ -1 +1 @@', ''],
    ['no markers', 'no markers', ''],
  ])('splits %s', (header, range, context) => {
    expect(hunkRange({ header })).toBe(range);
    expect(hunkContext({ header })).toBe(context);
  });
});

describe('changed symbols', () => {
  it('places a removed line without a partner at the new line above it', () => {
    const own = hunk(10, 10, [line('context', 10, 10), line('removed', 11, null), line('context', 12, 11), line('added', null, 30)]);
    const rows = buildDiffRows([own], 'unified', null);
    const symbols = [
      { kind: 'function', name: 'late', startLine: 25, endLine: 40 },
      { kind: 'function', name: 'early', startLine: 1, endLine: 10 },
      { kind: 'function', name: 'untouched', startLine: 12, endLine: 20 },
    ];
    expect(changedSymbolsOf(symbols, rows).map((entry) => [entry.symbol.name, entry.row])).toEqual([
      ['early', 2],
      ['late', 4],
    ]);
  });
});

describe('blob sides and guards', () => {
  const file = { status: 'modified', path: 'b.txt', oldPath: 'a.txt' } as const;
  it.each([
    [
      { kind: 'commit', hash: 'abc' },
      { kind: 'revision', rev: 'abc^' },
      { kind: 'revision', rev: 'abc' },
    ],
    [
      { kind: 'range', from: 'x', to: 'y', threeDot: true },
      { kind: 'merge-base', a: 'x', b: 'y' },
      { kind: 'revision', rev: 'y' },
    ],
    [
      { kind: 'range', from: 'x', to: 'y', threeDot: false },
      { kind: 'revision', rev: 'x' },
      { kind: 'revision', rev: 'y' },
    ],
    [{ kind: 'worktree' }, { kind: 'index' }, { kind: 'working-tree' }],
    [{ kind: 'index' }, { kind: 'revision', rev: 'HEAD' }, { kind: 'index' }],
    [{ kind: 'revisionToWorktree', revision: 'v1' }, { kind: 'revision', rev: 'v1' }, { kind: 'working-tree' }],
  ] as const)('%j', (target, oldAt, newAt) => {
    expect(blobSides(target, file)).toEqual({ old: { at: oldAt, path: 'a.txt' }, new: { at: newAt, path: 'b.txt' } });
  });

  it('drops the sides an added, deleted or unmerged file lacks', () => {
    expect(blobSides({ kind: 'commit', hash: 'h' }, { status: 'added', path: 'a', oldPath: null }).old).toBeNull();
    expect(blobSides({ kind: 'commit', hash: 'h' }, { status: 'deleted', path: 'a', oldPath: null }).new).toBeNull();
    expect(blobSides({ kind: 'worktree' }, { status: 'unmerged', path: 'a', oldPath: null })).toEqual({
      old: null,
      new: { at: { kind: 'working-tree' }, path: 'a' },
    });
  });

  const base = {
    path: 'src/a.ts',
    status: 'modified',
    hunks: [hunk(1, 1, [line('added', null, 1)])],
    isBinary: false,
    isLarge: false,
    isGenerated: false,
  } as const;
  it.each([
    ['binary', { ...base, isBinary: true }, false, 'binary'],
    ['binary image', { ...base, path: 'logo.PNG', isBinary: true }, false, null],
    ['unmerged without hunks', { ...base, status: 'unmerged', hunks: [] }, false, 'unmerged'],
    ['large', { ...base, isLarge: true, isGenerated: true }, false, 'large'],
    ['generated', { ...base, isGenerated: true }, false, 'generated'],
    ['generated, revealed', { ...base, isGenerated: true }, true, null],
    ['binary, revealed', { ...base, isBinary: true }, true, 'binary'],
  ] as const)('%s', (_, file, revealed, reason) => expect(guardReason(file, revealed)).toBe(reason));

  it('shows a binary PNG as an image', () =>
    expect(paneContent({ ...base, path: 'a.png', isBinary: true }, false)).toEqual({ kind: 'image' }));
});

describe('hunk keys', () => {
  it('hashes like cyrb53 and tells a missing final newline apart', () => {
    expect(hash53('abc')).toBe('11f9f91ac18c8d');
    const one = hunk(1, 1, [line('added', null, 1, 'x')]);
    const other = hunk(9, 9, [{ ...line('added', null, 9, 'x'), noNewline: true }]);
    expect(hunkKey(one)).toBe(hunkKey(hunk(5, 5, [line('added', null, 5, 'x')])));
    expect(hunkKey(one)).not.toBe(hunkKey(other));
  });
});
