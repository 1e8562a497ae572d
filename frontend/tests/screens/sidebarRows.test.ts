import { describe, expect, it } from 'vitest';
import { matchesQuery } from '../../src/helpers';
import { branchRows } from '../../src/screens/sidebar/rows';
import type { Ref } from '../../src/schemas';

const branch = (name: string, committedAt: number | null, kind: Ref['kind'] = 'local-branch'): Ref => ({
  name,
  fullName: `refs/heads/${name}`,
  kind,
  target: 'a',
  isCurrent: false,
  upstream: null,
  ahead: null,
  behind: null,
  worktree: null,
  message: null,
  committedAt,
});

describe('the sidebar word filter', () => {
  const names = ['main-feature', 'fix/main-fetch', 'feature/main', 'main'];
  it.each([
    ['ma fe', ['main-feature', 'fix/main-fetch']],
    ['MA FE', ['main-feature', 'fix/main-fetch']],
    ['fe ma', ['feature/main']],
    ['main main', []],
    ['  ', names],
  ])('%j keeps %j', (filter, kept) => {
    expect(names.filter((name) => matchesQuery(name, filter))).toEqual(kept);
  });
});

describe('branch rows', () => {
  const refs = [branch('b', 10), branch('origin/x', 5, 'remote-branch'), branch('a', null), branch('c', 30), branch('d', 10)];

  it('number local and remote lanes apart, in list order', () => {
    expect(branchRows(refs, 'local-branch', 'name').map((row) => [row.ref.name, row.lane])).toEqual([
      ['b', 1],
      ['a', 2],
      ['c', 3],
      ['d', 4],
    ]);
    expect(branchRows(refs, 'remote-branch', 'name').map((row) => row.lane)).toEqual([1]);
  });

  it('sort by last commit: newest first, ties in list order, undated last', () => {
    expect(branchRows(refs, 'local-branch', 'recent').map((row) => row.ref.name)).toEqual(['c', 'b', 'd', 'a']);
  });
});
