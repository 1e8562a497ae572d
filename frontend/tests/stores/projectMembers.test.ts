import { describe, expect, it } from 'vitest';
import { firstRepository, memberRows } from '../../src/stores/projects/members';
import type { Project, RepoEntry } from '../../src/schemas';

const entry = (path: string, extra: Partial<RepoEntry> = {}): RepoEntry => ({
  path,
  name: path.split('/').at(-1)!,
  kind: 'main',
  parentPath: null,
  scanRoot: null,
  summary: {
    currentBranch: 'main',
    detached: false,
    upstream: null,
    ahead: null,
    behind: null,
    operation: null,
    fetchedAt: null,
    lastCommitAt: null,
    lastCommitSubject: null,
    dirty: false,
  },
  pinned: false,
  lastOpenedAt: null,
  refreshedAt: null,
  missing: false,
  ...extra,
});

const project = (members: [string, 'folder' | 'hand'][], extra: Partial<Project> = {}): Project => ({
  id: 1,
  name: 'p',
  kind: 'list',
  folder: null,
  pinned: false,
  openedAt: null,
  lastRepository: null,
  createdAt: 0,
  updatedAt: 0,
  members: members.map(([path, origin]) => ({ path, origin })),
  ...extra,
});

describe('member rows', () => {
  it('name hand members that share a name after their parent folder; folder members keep their relative path', () => {
    const rows = memberRows(
      project(
        [
          ['/src/apps/web', 'hand'],
          ['/src/tools/web', 'hand'],
          ['/f/web', 'folder'],
        ],
        { kind: 'folder', folder: '/f' },
      ),
      [],
      false,
    );
    expect(rows.map((row) => row.name)).toEqual(['apps/web', 'tools/web', 'web']);
  });

  it('nest a linked worktree under its main repository, and keep it in place without one', () => {
    const entries = [
      entry('/r/main'),
      entry('/r/other'),
      entry('/w/wt', { kind: 'worktree', parentPath: '/r/main' }),
      entry('/w/lone', { kind: 'worktree', parentPath: '/r/gone' }),
    ];
    const rows = memberRows(
      project([
        ['/w/wt', 'hand'],
        ['/w/lone', 'hand'],
        ['/r/other', 'hand'],
        ['/r/main', 'hand'],
      ]),
      entries,
      true,
    );
    expect(rows.map((row) => [row.path, row.nested])).toEqual([
      ['/w/lone', false],
      ['/r/other', false],
      ['/r/main', false],
      ['/w/wt', true],
    ]);
  });

  it('mark members missing only once the index has been read', () => {
    const p = project([['/r/a', 'hand']]);
    expect(memberRows(p, [], false)[0]!.missing).toBe(false);
    expect(memberRows(p, [], true)[0]!.missing).toBe(true);
  });

  it('open a project at its last repository when readable, else at its first readable one', () => {
    const entries = [entry('/r/a', { missing: true }), entry('/r/b'), entry('/r/c')];
    const p = project(
      [
        ['/r/a', 'hand'],
        ['/r/b', 'hand'],
        ['/r/c', 'hand'],
      ],
      { lastRepository: '/r/c' },
    );
    expect(firstRepository(p, memberRows(p, entries, true))).toBe('/r/c');
    const stale = { ...p, lastRepository: '/r/a' };
    expect(firstRepository(stale, memberRows(stale, entries, true))).toBe('/r/b');
  });
});
