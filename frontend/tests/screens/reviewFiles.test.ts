import { describe, expect, it } from 'vitest';
import {
  changeStats,
  codeSpan,
  directoryCounts,
  fileType,
  historyPath,
  notesMarkdown,
  pathFilter,
  typeCounts,
} from '../../src/screens/review/reviewFiles';
import { growingFolderGroups, layoutRows, type RowLayout } from '../../src/screens/review/fileRows';
import { grown } from '../../src/model/grownList';
import { hiddenByFilters } from '../../src/stores/review/filters';
import { targetLabel, targetRefSignature } from '../../src/model/reviewTarget';

const file = (
  path: string,
  extra: Partial<{ status: string; additions: number; deletions: number; isGenerated: boolean; isTest: boolean; isBinary: boolean }> = {},
) =>
  ({
    path,
    status: 'modified' as const,
    additions: 1,
    deletions: 0,
    isGenerated: false,
    isTest: false,
    isBinary: false,
    ...extra,
  }) as {
    path: string;
    status: 'modified' | 'added' | 'deleted' | 'renamed' | 'copied';
    additions: number;
    deletions: number;
    isGenerated: boolean;
    isTest: boolean;
    isBinary: boolean;
  };

describe('the file filter', () => {
  it.each([
    ['TEST', 'src/a.test.ts', true],
    ['src/*.ts', 'src/a.ts', true],
    ['src/*.ts', 'src/x/a.ts', false],
    ['src/**.ts', 'src/x/a.ts', true],
    ['[ab].ts', 'a.ts', true],
    ['[ab].ts', 'b.ts', true],
    ['[ab].ts', 'x/a.ts', true],
    ['[ab].ts', 'ca.ts', false],
    ['a[.ts', 'x/a[.ts', true],
    ['?.md', 'docs/a.md', true],
    ['?.md', 'docs/ab.md', false],
    ['  ', 'anything', true],
  ])('%s on %s: %s', (text, path, passes) => expect(pathFilter(text)(path)).toBe(passes));
});

describe('file types and the rail', () => {
  it.each([
    ['package-lock.json', 'lockfile'],
    ['web/yarn.lock', 'lockfile'],
    ['src/App.VUE', 'vue'],
    ['a/b.d.mts', 'typescript'],
    ['.eslintrc', 'other'],
    ['Makefile', 'other'],
    ['logo.SVG', 'images'],
  ])('%s is %s', (path, type) => expect(fileType(path)).toBe(type));

  it('counts the first five named types and gathers the rest as other', () => {
    const paths = ['a.ts', 'b.ts', 'c.ts', 'd.py', 'e.py', 'f.go', 'g.rs', 'h.css', 'i.html', 'j.txt', 'k.toml'];
    expect(typeCounts(paths.map((path) => ({ path })))).toEqual([
      { type: 'typescript', count: 3 },
      { type: 'python', count: 2 },
      { type: 'css', count: 1 },
      { type: 'go', count: 1 },
      { type: 'html', count: 1 },
      { type: 'other', count: 3 },
    ]);
  });

  it('shows folders only when the files lie in more than one', () => {
    expect(directoryCounts([{ path: 'src/a.ts' }, { path: 'src/x/b.ts' }])).toEqual([]);
    expect(directoryCounts([{ path: 'src/a.ts' }, { path: 'top.md' }, { path: 'src/b/c.ts' }])).toEqual([
      { name: 'src', count: 2 },
      { name: '/', count: 1 },
    ]);
  });

  it('lists the files by folder in order of first sight, top-level files last, the same grown page by page as at once', () => {
    const files = ['README.md', 'src/b.ts', 'lib/c.ts', 'src/a.ts', 'lib/d/e.ts', 'top.txt'].map((path) => ({ path }));
    const shown = (layout: RowLayout<{ path: string }>) =>
      Array.from({ length: layout.count }, (_, at) => {
        const row = layout.rowAt(at)!;
        return row.kind === 'folder' ? `${row.folder} (${row.count})` : row.file.path;
      });
    const expected = ['src (2)', 'src/b.ts', 'src/a.ts', 'lib (1)', 'lib/c.ts', 'lib/d (1)', 'lib/d/e.ts', '/ (2)', 'README.md', 'top.txt'];
    expect(shown(layoutRows(growingFolderGroups()(files), new Set()))).toEqual(expected);

    const groupsOf = growingFolderGroups<{ path: string }>();
    let list: readonly { path: string }[] = [];
    for (const [from, to] of [
      [0, 1],
      [1, 3],
      [3, 6],
    ])
      list = grown(list, files.slice(from, to));
    const layout = layoutRows(groupsOf(list), new Set());
    expect(shown(layout)).toEqual(expected);
    expect(['src/a.ts', 'top.txt', 'gone.ts'].map((path) => layout.rowOf(path))).toEqual([2, 9, -1]);

    // A collapsed folder keeps its row alone; the keys' file rows skip it.
    const folded = layoutRows(groupsOf(list), new Set(['src', 'lib/d']));
    expect(shown(folded)).toEqual(['src (2)', 'lib (1)', 'lib/c.ts', 'lib/d (1)', '/ (2)', 'README.md', 'top.txt']);
    expect([folded.rowOf('src/a.ts'), folded.rowOf('lib/c.ts')]).toEqual([-1, 2]);
    expect([folded.fileRowFrom(-1, 1), folded.fileRowFrom(2, 1), folded.fileRowFrom(5, -1), folded.fileRowFrom(6, 1)]).toEqual([
      2, 5, 2, -1,
    ]);

    // A list that was not grown from the last one (a file of it read again) is grouped anew.
    const reread = list.map((file) => (file.path === 'src/b.ts' ? { path: 'lib/b.ts' } : file));
    expect(shown(layoutRows(groupsOf(reread), new Set())).slice(0, 5)).toEqual(['lib (2)', 'lib/b.ts', 'lib/c.ts', 'src (1)', 'src/a.ts']);
  });

  it('counts kinds of change and flags', () => {
    const stats = changeStats([
      file('a', { status: 'added', additions: 3 }),
      file('b', { status: 'copied' }),
      file('c', { status: 'renamed', deletions: 2 }),
      file('d', { status: 'deleted', isGenerated: true, isTest: true }),
    ]);
    expect(stats).toMatchObject({ files: 4, added: 2, modified: 1, deleted: 1, additions: 6, deletions: 2, generated: 1, tests: 1 });
  });

  it('hides lockfiles, generated files that are not lockfiles, and tests by their own filters', () => {
    const lock = file('pnpm-lock.yaml', { isGenerated: true });
    const only = (key: string) => ({ hideGenerated: key === 'g', hideLockfiles: key === 'l', hideTests: key === 't' });
    expect(hiddenByFilters(lock, only('g'))).toBe(false);
    expect(hiddenByFilters(lock, only('l'))).toBe(true);
    expect(hiddenByFilters(file('dist/x.js', { isGenerated: true }), only('g'))).toBe(true);
    expect(hiddenByFilters(file('a.test.ts', { isTest: true }), only('t'))).toBe(true);
  });
});

describe('notes as Markdown', () => {
  it('fences paths by their longest run of backticks and keeps the lines of a note', () => {
    expect(codeSpan('a`b')).toBe('``a`b``');
    expect(codeSpan('`start')).toBe('`` `start ``');
    const text = notesMarkdown(
      'Review notes: abc1234',
      new Map([
        ['b.ts', 'one\ntwo'],
        ['a.ts', 'first'],
      ]),
    );
    expect(text).toBe('# Review notes: abc1234\n\n## `a.ts`\n\nfirst\n\n## `b.ts`\n\none\ntwo\n');
  });
});

describe('targets', () => {
  const hash = '0123456789abcdef0123456789abcdef01234567';
  it('labels targets with full hashes shortened', () => {
    expect(targetLabel({ kind: 'range', from: hash, to: 'main', threeDot: true })).toBe('0123456...main');
    expect(targetLabel({ kind: 'revisionToWorktree', revision: 'v1' })).toBe('v1..');
    expect(targetLabel({ kind: 'worktree' })).toBe('');
  });

  it('signs a range by the refs it names, a hash by itself and an expression by every ref', () => {
    const refs = [
      { name: 'main', fullName: 'refs/heads/main', target: 'c1' },
      { name: 'topic', fullName: 'refs/heads/topic', target: 'c2' },
    ];
    expect(targetRefSignature({ kind: 'range', from: 'main', to: 'abcd', threeDot: false }, refs)).toBe('refs/heads/main=c1;abcd');
    expect(targetRefSignature({ kind: 'revisionToWorktree', revision: 'main~2' }, refs)).toBe('refs/heads/main=c1|refs/heads/topic=c2');
    expect(targetRefSignature({ kind: 'commit', hash }, refs)).toBe('');
  });
});

describe('the path of a file history', () => {
  const entry = (path: string, status: string, oldPath: string | null = null) =>
    ({ path, status, oldPath }) as Parameters<typeof historyPath>[0];
  it.each([
    ['a committed file, even an added one', entry('new.ts', 'added'), 'committed', [], 'new.ts'],
    ['a committed rename by its new path', entry('b.ts', 'renamed', 'a.ts'), 'committed', [], 'b.ts'],
    ['a staged added file has none', entry('new.ts', 'added'), 'index', [], null],
    ['a staged rename by its old path', entry('b.ts', 'renamed', 'a.ts'), 'index', [], 'a.ts'],
    ['a staged copy by its source', entry('c.ts', 'copied', 'a.ts'), 'index', [], 'a.ts'],
    ['a modified working-tree file', entry('a.ts', 'modified'), 'worktree', [], 'a.ts'],
    ['a working-tree file staged as added', entry('new.ts', 'modified'), 'worktree', [entry('new.ts', 'added')], null],
    ['a working-tree file staged as a rename', entry('b.ts', 'modified'), 'worktree', [entry('b.ts', 'renamed', 'a.ts')], 'a.ts'],
  ] as const)('%s', (_name, input, side, staged, expected) => expect(historyPath(input, side, staged)).toBe(expected));
});
