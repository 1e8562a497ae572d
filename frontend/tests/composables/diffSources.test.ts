// What the diff rows fetch: the new side's lines behind the gaps and the
// syntax tokens, through the page's real client over a stand-in shell.
import { beforeEach, describe, expect, it } from 'vitest';
import { effectScope, nextTick, ref } from 'vue';
import { buildDiffRows, type DiffHunk } from '../../src/model/diff/rows';
import { useChangedSymbols } from '../../src/composables/diff/useChangedSymbols';
import { HIGHLIGHT_CHUNK_LINES, chunkRanges } from '../../src/model/diff/highlightLines';
import { useHighlight } from '../../src/composables/diff/useHighlight';
import { useUnchangedLines } from '../../src/composables/diff/useUnchangedLines';
import type { FileDiff } from '../../src/schemas';
import { installFakeShell, type FakeShell } from '../support/fakeShell';
import { fileDiff } from '../support/entries';

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
});

const settle = async () => {
  for (let i = 0; i < 10; i++) await nextTick();
  await new Promise((resolve) => setTimeout(resolve, 0));
};

// A 60-line file whose line 30 changed.
const newText = Array.from({ length: 60 }, (_, at) => (at === 29 ? 'changed' : `line ${at + 1}`));
const hunk: DiffHunk = {
  oldStart: 27,
  oldLines: 7,
  newStart: 27,
  newLines: 7,
  header: '@@ -27,7 +27,7 @@',
  lines: [
    ...[27, 28, 29].map((n) => ({ kind: 'context' as const, oldNumber: n, newNumber: n, text: `line ${n}`, spans: [], noNewline: false })),
    { kind: 'removed', oldNumber: 30, newNumber: null, text: 'line 30', spans: [], noNewline: false },
    { kind: 'added', oldNumber: null, newNumber: 30, text: 'changed', spans: [], noNewline: false },
    ...[31, 32, 33].map((n) => ({ kind: 'context' as const, oldNumber: n, newNumber: n, text: `line ${n}`, spans: [], noNewline: false })),
  ],
};
const file = (over: Partial<FileDiff> = {}) => fileDiff('a.txt', { hunks: [hunk], oldId: 'o1', newId: 'n1', ...over });

function unchangedOf(shown: FileDiff, whole = false) {
  return useUnchangedLines('/r', { kind: 'commit', hash: 'h' }, shown, shown.hunks, true, whole);
}

describe('unchanged lines', () => {
  it('reads the new side once and opens a gap in steps', async () => {
    shell.on('read_blob', () => ({ size: 10, isBinary: false, text: `${newText.join('\n')}\n` }));
    const { unchanged, state, reveal } = unchangedOf(file());
    await settle();
    expect(state.value).toBe('ready');
    expect(shell.callsOf('read_blob')).toEqual([
      { repo: '/r', at: { kind: 'revision', rev: 'h' }, path: 'a.txt', opId: expect.stringMatching(/^side-/) },
    ]);
    const gapsOf = () =>
      buildDiffRows([hunk], 'unified', unchanged.value).flatMap((row) => (row.kind === 'gap' ? [[row.newStart, row.newEnd]] : []));
    expect(gapsOf()).toEqual([
      [1, 26],
      [34, 60],
    ]);
    reveal({ newStart: 1, newEnd: 26 }, 'previous');
    reveal({ newStart: 34, newEnd: 60 }, 'next');
    expect(gapsOf()).toEqual([
      [1, 6],
      [54, 60],
    ]);
  });

  it.each([
    ['stale when the file no longer matches the diff', { text: newText.join('\n').replace('changed', 'edited again') }, 'stale'],
    ['failed when the file is binary', { isBinary: true, bytes: 'AA==' }, 'failed'],
  ])('%s', async (_, answer, expected) => {
    shell.on('read_blob', () => ({ size: 10, isBinary: false, ...answer }));
    const { unchanged, state, reveal } = unchangedOf(file());
    await settle();
    expect(state.value).toBe(expected);
    reveal({ newStart: 1, newEnd: 26 }, 'all');
    expect(buildDiffRows([hunk], 'unified', unchanged.value).some((row) => row.kind === 'context')).toBe(false);
  });

  it('fails cleanly when the back end cannot read blobs', async () => {
    shell.on('read_blob', () => {
      throw { code: 'internal', message: 'read_blob is not available yet' };
    });
    const { state } = unchangedOf(file());
    await settle();
    expect(state.value).toBe('failed');
  });

  it('never asks for a binary, added or deleted file', async () => {
    for (const over of [{ isBinary: true }, { status: 'added' as const }, { status: 'deleted' as const }]) unchangedOf(file(over));
    await settle();
    expect(shell.callsOf('read_blob')).toEqual([]);
  });
});

/**
 * A hunk adding `length` lines, with a back end that colours every line of
 * the ranges it is asked for and leaves the rest plain, as the real one does.
 */
function addedFileColouredByRange(length: number): DiffHunk {
  shell.on('highlight_file', (args) => {
    const ranges = args.ranges as { start: number; end: number }[];
    const inRanges = (n: number) => ranges.some((range) => range.start <= n && n <= range.end);
    return {
      syntax: 'Text',
      lines: Array.from({ length }, (_, at) => (inRanges(at + 1) ? [{ start: 0, end: 1, class: 'keyword' }] : [])),
      complete: true,
    };
  });
  return {
    oldStart: 0,
    oldLines: 0,
    newStart: 1,
    newLines: length,
    header: `@@ -0,0 +1,${length} @@`,
    lines: Array.from({ length }, (_, at) => ({
      kind: 'added' as const,
      oldNumber: null,
      newNumber: at + 1,
      text: 'x',
      spans: [],
      noNewline: false,
    })),
  };
}

describe('highlighting', () => {
  it('asks each side for the hunk ranges and colours lines by their side', async () => {
    shell.on('highlight_file', (args) => ({
      syntax: 'Text',
      lines: Array.from({ length: 60 }, () => [
        { start: 0, end: 4, class: (args.at as { rev: string }).rev === 'h^' ? 'comment' : 'keyword' },
      ]),
      complete: true,
    }));
    const shown = ref<readonly { start: number; end: number }[]>([]);
    const { tokensOf } = useHighlight('/r', { kind: 'commit', hash: 'h' }, file(), [hunk], true, shown);
    await settle();
    expect(shell.callsOf('highlight_file').map((call) => [call.at, call.ranges])).toEqual([
      [{ kind: 'revision', rev: 'h^' }, [{ start: 27, end: 33 }]],
      [{ kind: 'revision', rev: 'h' }, [{ start: 27, end: 33 }]],
    ]);
    expect(tokensOf(hunk.lines[3]!)[0]?.class).toBe('comment');
    expect(tokensOf(hunk.lines[4]!)[0]?.class).toBe('keyword');
    // Opening a gap asks the new side again, not the old one.
    shown.value = [{ start: 1, end: 20 }];
    await settle();
    expect(
      shell
        .callsOf('highlight_file')
        .slice(2)
        .map((call) => call.ranges),
    ).toEqual([
      [
        { start: 1, end: 20 },
        { start: 27, end: 33 },
      ],
    ]);
  });

  it('cuts the lines asked for into runs of a bounded size, in order', () => {
    const cases: [{ start: number; end: number }[], number, { start: number; end: number }[][]][] = [
      [[], 3, [[]]],
      [[{ start: 1, end: 3 }], 3, [[{ start: 1, end: 3 }]]],
      [[{ start: 1, end: 7 }], 3, [[{ start: 1, end: 3 }], [{ start: 4, end: 6 }], [{ start: 7, end: 7 }]]],
      [
        [
          { start: 1, end: 2 },
          { start: 10, end: 12 },
        ],
        3,
        [
          [
            { start: 1, end: 2 },
            { start: 10, end: 10 },
          ],
          [{ start: 11, end: 12 }],
        ],
      ],
    ];
    for (const [ranges, size, chunks] of cases) expect(chunkRanges(ranges, size)).toEqual(chunks);
  });

  it('asks for a long file a chunk at a time and keeps the lines of every answer', async () => {
    const size = HIGHLIGHT_CHUNK_LINES;
    const long = addedFileColouredByRange(2.5 * size);
    const { tokensOf } = useHighlight('/r', { kind: 'commit', hash: 'h' }, file({ hunks: [long], status: 'added' }), [long], true, []);
    await settle();
    const asked = shell.callsOf('highlight_file').map((call) => call.ranges);
    expect(asked).toEqual([[{ start: 1, end: size }], [{ start: size + 1, end: 2 * size }], [{ start: 2 * size + 1, end: 2.5 * size }]]);
    for (const n of [1, size, size + 1, 2.25 * size, 2.5 * size]) expect(tokensOf(long.lines[n - 1]!)[0]?.class).toBe('keyword');
  });

  it('reads only the chunks near the lines in sight, the nearest first', async () => {
    const size = HIGHLIGHT_CHUNK_LINES;
    const long = addedFileColouredByRange(5 * size);
    const sight = ref<{ old: null; new: { start: number; end: number } | null } | null>(null);
    const { tokensOf } = useHighlight(
      '/r',
      { kind: 'commit', hash: 'h' },
      file({ hunks: [long], status: 'added' }),
      [long],
      true,
      [],
      sight,
    );
    await settle();
    expect(shell.callsOf('highlight_file')).toEqual([]);
    sight.value = { old: null, new: { start: 1, end: 40 } };
    await settle();
    expect(shell.callsOf('highlight_file').map((call) => call.ranges)).toEqual([[{ start: 1, end: size }]]);
    // Near the end of a chunk, the next one is read ahead; far chunks never.
    sight.value = { old: null, new: { start: 2.75 * size, end: 2.75 * size + 40 } };
    await settle();
    expect(
      shell
        .callsOf('highlight_file')
        .slice(1)
        .map((call) => call.ranges),
    ).toEqual([[{ start: 2 * size + 1, end: 3 * size }], [{ start: 3 * size + 1, end: 4 * size }]]);
    expect(tokensOf(long.lines[2.75 * size - 1]!)[0]?.class).toBe('keyword');
    expect(tokensOf(long.lines[1]!)[0]?.class).toBe('keyword');
    expect(tokensOf(long.lines[1.25 * size]!)).toEqual([]);
  });

  it('leaves lines plain when highlighting fails', async () => {
    shell.on('highlight_file', () => {
      throw { code: 'internal', message: 'highlight_file is not available yet' };
    });
    const { tokensOf } = useHighlight('/r', { kind: 'commit', hash: 'h' }, file(), [hunk], true, []);
    await settle();
    expect(tokensOf(hunk.lines[4]!)).toEqual([]);
  });
});

describe('a view that goes', () => {
  it('cancels the reads, colouring and outline it still waits for', async () => {
    const pending = () => new Promise(() => undefined);
    for (const command of ['read_blob', 'highlight_file', 'file_symbols']) shell.on(command, pending);
    shell.on('cancel_operation', () => true);
    const scope = effectScope();
    scope.run(() => {
      const shown = file();
      const target = { kind: 'commit' as const, hash: 'h' };
      const rows = buildDiffRows(shown.hunks, 'unified', null);
      useUnchangedLines('/r', target, shown, shown.hunks, true, false);
      useHighlight('/r', target, shown, shown.hunks, true, []);
      useChangedSymbols('/r', target, shown, rows);
    });
    await settle();
    const asked = ['read_blob', 'highlight_file', 'file_symbols'].flatMap((command) => shell.callsOf(command).map((call) => call.opId));
    expect(asked).toHaveLength(4);
    expect(shell.callsOf('cancel_operation')).toEqual([]);
    scope.stop();
    await settle();
    expect(
      shell
        .callsOf('cancel_operation')
        .map((call) => call.opId)
        .sort(),
    ).toEqual([...asked].sort());
  });
});
