import { describe, expect, test } from 'vitest';
import { compareWithOther } from '../../src/screens/palette/frameCommands';
import { groupBySection } from '../../src/screens/palette/listOverlay';
import { parseRange, pickerRows, switchRangeDots } from '../../src/screens/palette/pickerRows';
import { paletteRepositories, paletteRows, withRecent } from '../../src/screens/palette/rows';
import { parseMaxDepth, parseSkipFolders } from '../../src/screens/settings/fields';
import type { Project, Ref } from '../../src/schemas';
import type { MemberRow } from '../../src/stores/projects';

test('groupBySection keeps the order of the sections, drops the empty ones and keeps each row at its list index', () => {
  const rows = [
    { section: 'b', id: 'b1' },
    { section: 'a', id: 'a1' },
    { section: 'b', id: 'b2' },
  ];
  expect(groupBySection(['a', 'c', 'b'], rows)).toEqual([
    { section: 'a', rows: [{ row: rows[1], index: 1 }] },
    {
      section: 'b',
      rows: [
        { row: rows[0], index: 0 },
        { row: rows[2], index: 2 },
      ],
    },
  ]);
});

describe('compare-with', () => {
  const hash = 'c0ffee'.padEnd(40, '1');
  const main = { name: 'main', fullName: 'refs/heads/main' };
  const commitSide = { kind: 'revision', rev: hash, label: 'c0ffee1' };
  const branchSide = { kind: 'revision', rev: 'refs/heads/main', label: 'main' };
  test.each([
    ['the graph with a selected commit compares that commit', 'graph', { hash }, main, commitSide],
    ['the graph on a detached HEAD still has its commit', 'graph', { hash }, null, commitSide],
    ['the graph with no commit selected falls back to the branch', 'graph', null, main, branchSide],
    ['another view compares the current branch', 'review', { hash }, main, branchSide],
    ['another view on a detached HEAD has nothing to compare', 'changes', { hash }, null, null],
  ] as const)('%s', (_, view, selected, current, expected) => expect(compareWithOther(view, selected, current)).toEqual(expected));
});

describe('ranges', () => {
  test.each([
    ['main..feature', { from: 'main', to: 'feature', threeDot: false }],
    [' v2.3.1...main ', { from: 'v2.3.1', to: 'main', threeDot: true }],
    ['a....b', null],
    ['.a..b', null],
    ['a..', null],
    ['a b..c', null],
    ['main', null],
  ])('%s', (text, expected) => expect(parseRange(text)).toEqual(expected));

  test('switching the dots goes both ways and leaves other text alone', () => {
    expect(switchRangeDots('a..b')).toBe('a...b');
    expect(switchRangeDots('a...b')).toBe('a..b');
    expect(switchRangeDots('main')).toBe('main');
  });
});

const ref = (name: string, kind: Ref['kind'], more: Partial<Ref> = {}): Ref => ({
  name,
  fullName: kind === 'tag' ? `refs/tags/${name}` : kind === 'remote-branch' ? `refs/remotes/${name}` : `refs/heads/${name}`,
  kind,
  target: 'a'.repeat(40),
  isCurrent: false,
  upstream: null,
  ahead: null,
  behind: null,
  worktree: null,
  message: null,
  committedAt: null,
  ...more,
});

describe('pickerRows', () => {
  const base = {
    refs: [
      ref('main', 'local-branch', { isCurrent: true, upstream: 'origin/main', ahead: 1, behind: 2, worktree: '/r' }),
      ref('feature', 'local-branch', { worktree: '/wt', upstream: 'origin/feature', ahead: 0, behind: 0 }),
      ref('origin/fix', 'remote-branch'),
      ref('v1.0', 'tag'),
      ref('stash@{0}', 'stash'),
    ],
    worktrees: [
      {
        path: '/r',
        name: null,
        head: 'a'.repeat(40),
        branch: 'main',
        detached: false,
        isMain: true,
        locked: false,
        lockReason: null,
        prunable: false,
        bare: false,
      },
      {
        path: '/wt',
        name: null,
        head: 'b'.repeat(40),
        branch: 'feature',
        detached: false,
        isMain: false,
        locked: false,
        lockReason: null,
        prunable: false,
        bare: false,
      },
    ],
    commits: Array.from({ length: 30 }, (_, i) => ({ hash: `${i}`.padStart(40, 'c'), subject: `change ${i}`, author: { time: 0 } })),
    age: () => 'old',
    words: { current: 'current', worktreeAt: 'worktree' },
  };

  test('lists branches with their context, tags, linked worktrees and at most 20 commits', () => {
    const rows = pickerRows({ ...base, query: '', readRanges: false });
    const bySection = (section: string) => rows.filter((row) => row.section === section);
    expect(bySection('branches').map((row) => [row.label, row.context])).toEqual([
      ['main', 'current ↑1 ↓2'],
      ['feature', 'worktree /wt'],
      ['origin/fix', ''],
    ]);
    expect(bySection('tags').map((row) => row.label)).toEqual(['v1.0']);
    expect(bySection('worktrees').map((row) => row.label)).toEqual(['/wt']);
    expect(bySection('commits')).toHaveLength(20);
  });

  test('a range gives the range row and both endpoints only where ranges are read', () => {
    const rows = pickerRows({ ...base, query: 'main..feature', readRanges: true });
    expect(rows.map((row) => row.key)).toEqual(['range', 'endpoint:main', 'endpoint:feature']);
    expect(rows[0]!.choice).toEqual({ kind: 'range', from: 'main', to: 'feature', threeDot: false });
    expect(pickerRows({ ...base, query: 'main..feature', readRanges: false })).toEqual([]);
  });
});

describe('palette rows', () => {
  const command = (id: string, enabled = true) => ({ id, enabled: () => enabled, run: () => undefined });
  const input = {
    commands: [command('a'), command('b'), command('c', false), command('d')],
    label: (c: { id: string }) => `Run ${c.id}`,
    projects: [],
    repositories: [],
  };

  test('with a blank query the enabled recents come first, each once', () => {
    const rows = paletteRows({ ...input, query: '', recents: ['d', 'c', 'a'] });
    expect(rows.map((row) => `${row.section}:${row.command.id}`)).toEqual(['recent:d', 'recent:a', 'commands:b']);
  });

  test('a query hides the recents section and filters by label', () => {
    const rows = paletteRows({ ...input, query: 'run d', recents: ['d'] });
    expect(rows.map((row) => `${row.section}:${row.command.id}`)).toEqual(['commands:d']);
  });

  test('running a, b, c, d keeps d, c, b', () => {
    expect(['a', 'b', 'c', 'd'].reduce<string[]>((list, id) => withRecent(list, id), [])).toEqual(['d', 'c', 'b']);
  });
});

describe('settings fields', () => {
  test.each([
    ['40', 32],
    ['-3', 0],
    [' 7 folders', 7],
    ['abc', null],
    ['', null],
  ])('max depth %j', (text, expected) => expect(parseMaxDepth(text)).toBe(expected));

  test('skip folders drop empty entries and blanks', () => {
    expect(parseSkipFolders('node_modules, ,dist ')).toEqual(['node_modules', 'dist']);
  });
});

describe('palette repositories', () => {
  const project = (id: number, name: string, openedAt: number | null, paths: string[]): Project => ({
    id,
    name,
    kind: 'list',
    folder: null,
    members: paths.map((path) => ({ path, origin: 'hand' })),
    pinned: false,
    openedAt,
    lastRepository: null,
    createdAt: 0,
    updatedAt: 0,
  });
  const rowsOf = (p: Project): MemberRow[] =>
    p.members.map((m) => ({
      path: m.path,
      entry: null,
      missing: m.path.endsWith('gone'),
      name: m.path.slice(1),
      origin: 'hand',
      nested: false,
    }));

  test('a repository of two projects appears once, under the project opened last; missing ones never', () => {
    const older = project(1, 'Older', 10, ['/shared', '/b']);
    const newer = project(2, 'Newer', 20, ['/shared', '/gone']);
    const items = paletteRepositories({
      projects: [older, newer],
      active: null,
      members: rowsOf,
      show: () => undefined,
      open: () => undefined,
    });
    expect(items.map((item) => [item.path, item.context, item.featured])).toEqual([
      ['/b', 'Older', false],
      ['/shared', 'Newer', false],
    ]);
  });

  test("the active project's repositories come first and are featured", () => {
    const older = project(1, 'Older', 10, ['/shared', '/b']);
    const newer = project(2, 'Newer', 20, ['/shared']);
    const items = paletteRepositories({
      projects: [older, newer],
      active: older,
      members: rowsOf,
      show: () => undefined,
      open: () => undefined,
    });
    expect(items.map((item) => [item.path, item.context, item.featured])).toEqual([
      ['/shared', 'Older', true],
      ['/b', 'Older', true],
    ]);
  });
});
