import { describe, expect, it } from 'vitest';
import { defaultWorktreePath, worktreeFolder } from '../../src/stores/worktrees/paths';
import { worktreeRows, type RowSources } from '../../src/stores/worktrees/rows';
import type { Ref, Worktree } from '../../src/schemas';

describe('worktree paths', () => {
  it.each([
    ['C:\\src\\app', null, 'feature/login', 'C:\\src\\app.worktrees\\feature-login'],
    ['C:\\src\\app\\', null, 'a//b\\c', 'C:\\src\\app.worktrees\\a-b-c'],
    ['/home/me/app', null, 'fix', '/home/me/app.worktrees/fix'],
    ['C:\\src\\app', 'D:\\wt', 'feature/login', 'D:\\wt\\feature-login'],
  ])('root %s with folder setting %s puts %s at %s', (root, setting, branch, expected) => {
    expect(defaultWorktreePath(worktreeFolder(root, setting), branch)).toBe(expected);
  });

  it('has no default without a repository', () => {
    expect(worktreeFolder(null, null)).toBe('');
    expect(defaultWorktreePath('', 'x')).toBe('');
  });
});

const worktree = (path: string, branch: string | null, isMain: boolean): Worktree => ({
  path,
  name: null,
  head: 'h'.repeat(40),
  branch,
  detached: branch === null,
  isMain,
  locked: false,
  lockReason: null,
  prunable: false,
  bare: false,
});

const local = (name: string, isCurrent: boolean, ahead: number, behind: number): Ref => ({
  name,
  fullName: `refs/heads/${name}`,
  kind: 'local-branch',
  target: 't'.repeat(40),
  isCurrent,
  upstream: `origin/${name}`,
  ahead,
  behind,
  worktree: null,
  message: null,
  committedAt: null,
});

const sources = (overrides: Partial<RowSources>): RowSources => ({
  worktrees: [],
  refs: [],
  summaryOf: () => undefined,
  commits: [],
  counts: new Map(),
  overrides: new Map(),
  ...overrides,
});

describe('worktree rows', () => {
  it("count the main row on the main worktree's own branch while a linked worktree is the window's", () => {
    const rows = worktreeRows(
      sources({
        worktrees: [worktree('/r/app', 'main', true), worktree('/r/app.worktrees/feat', 'feat', false)],
        // The window shows the linked worktree: its branch is the current one.
        refs: [local('main', false, 2, 1), local('feat', true, 5, 0)],
        counts: new Map([['/r/app.worktrees/feat', { ahead: 3, behind: 4 }]]),
      }),
    );
    expect(rows.map((row) => [row.name, row.ahead, row.behind])).toEqual([
      ['app', 2, 1],
      ['feat', 3, 4],
    ]);
  });

  it('show a running lock or unlock before the list confirms it', () => {
    const [row] = worktreeRows(
      sources({
        worktrees: [worktree('/r/w', 'w', false)],
        overrides: new Map([['/r/w', { locked: true, reason: 'usb disk' }]]),
      }),
    );
    expect([row!.locked, row!.lockReason]).toEqual([true, 'usb disk']);
  });
});
