import { describe, expect, it } from 'vitest';
import {
  defaultGraphFilters,
  matchBranchPattern,
  normalizeFilterPath,
  tipsSignature,
  walkFilterFor,
  walkScopeFor,
} from '../../src/model/graphFilters';
import type { Ref } from '../../src/schemas';

const ref = (name: string, kind: Ref['kind'], target = 'h'): Ref => ({
  name,
  fullName: kind === 'remote-branch' ? `refs/remotes/${name}` : kind === 'stash' ? 'refs/stash' : `refs/heads/${name}`,
  kind,
  target,
  isCurrent: false,
  upstream: null,
  ahead: null,
  behind: null,
  worktree: null,
  message: null,
  committedAt: null,
});

describe('branch patterns', () => {
  const refs = [
    ref('main', 'local-branch'),
    ref('feature/a', 'local-branch'),
    ref('feature/a/b', 'local-branch'),
    ref('feature.x', 'local-branch'),
    ref('origin/feature/c', 'remote-branch'),
    ref('team/origin/feature/d', 'remote-branch'),
    ref('v1', 'tag'),
  ];
  const short = (names: string[]) => names.map((name) => name.replace(/^refs\/(heads|remotes)\//, ''));

  it.each([
    ['feature/*', null, ['feature/a', 'origin/feature/c']],
    ['feature/**', null, ['feature/a', 'feature/a/b', 'origin/feature/c']],
    ['**/b', null, ['feature/a/b']],
    ['feature', null, []],
    ['feature.x', null, ['feature.x']],
    ['feature?x', null, ['feature.x']],
    ['  ', null, []],
    // With the remotes known, the longest remote name is cut off.
    ['feature/*', [{ name: 'team/origin' }, { name: 'origin' }], ['feature/a', 'origin/feature/c', 'team/origin/feature/d']],
  ] as const)('%s (remotes %o)', (pattern, remotes, expected) => {
    expect(short(matchBranchPattern(pattern, refs, remotes))).toEqual(expected);
  });
});

describe('filters to walk', () => {
  it.each([
    [{ kind: 'all' }, false, { kind: 'all' }],
    [{ kind: 'all' }, true, { kind: 'local' }],
    [{ kind: 'current' }, true, { kind: 'ref', name: 'dev' }],
    [{ kind: 'ref', fullName: 'refs/remotes/o/x', name: 'o/x' }, false, { kind: 'ref', name: 'refs/remotes/o/x' }],
    [{ kind: 'pattern', pattern: 'x/*' }, false, { kind: 'refs', names: ['refs/heads/x/1'] }],
  ] as const)('scope %o, hidden remotes %s', (scope, hide, expected) => {
    expect(walkScopeFor(scope, hide, 'dev', ['refs/heads/x/1'])).toEqual(expected);
  });

  it('walks the first 2,000 matches of a pattern and HEAD for a detached current scope', () => {
    const names = Array.from({ length: 2500 }, (_, i) => `refs/heads/b${i}`);
    const scope = walkScopeFor({ kind: 'pattern', pattern: 'b*' }, false, null, names);
    expect(scope.kind === 'refs' && scope.names.length).toBe(2000);
    expect(walkScopeFor({ kind: 'current' }, false, null, [])).toEqual({ kind: 'ref', name: 'HEAD' });
  });

  it('sets only what is chosen, with since counted back in whole days', () => {
    const now = Date.UTC(2024, 5, 1, 12, 0, 0, 700);
    expect(walkFilterFor(defaultGraphFilters(), now)).toBeUndefined();
    expect(walkFilterFor({ ...defaultGraphFilters(), text: '  fix ', author: 'Ana', dateRange: '7d', path: 'src' }, now)).toEqual({
      text: 'fix',
      author: 'Ana',
      since: Math.floor(now / 1000) - 7 * 86_400,
      paths: ['src'],
    });
  });

  it.each([
    [' apps\\api\\ ', 'apps/api'],
    ['docs//', 'docs'],
    ['README.md', 'README.md'],
  ])('path %j is kept as %j', (typed, kept) => {
    expect(normalizeFilterPath(typed)).toBe(kept);
  });

  it('ignores stashes other than the newest in the tips signature', () => {
    const stash = (n: number, target: string) => ({ ...ref(`stash@{${n}}`, 'stash', target) });
    const before = [ref('main', 'local-branch', 'a'), stash(0, 's0'), stash(1, 's1')];
    expect(tipsSignature([...before.slice(0, 2), stash(1, 'other')])).toBe(tipsSignature(before));
    expect(tipsSignature([ref('main', 'local-branch', 'b'), ...before.slice(1)])).not.toBe(tipsSignature(before));
    expect(tipsSignature([...before].reverse())).toBe(tipsSignature(before));
  });
});
