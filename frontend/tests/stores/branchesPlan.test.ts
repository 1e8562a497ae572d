import { describe, expect, it } from 'vitest';
import { heldPathOf, planUndo, switchTargetLabel, upstreamRemote } from '../../src/stores/branches';
import { sideKeepsFile, sideParams } from '../../src/stores/sequencer';

const a = 'a'.repeat(40);
const b = 'b'.repeat(40);
const context = {
  author: 'Ann <ann@example.com>',
  template: null,
  head: a,
  headMessage: 'Subject',
  unborn: false,
  headParents: [b],
  operation: 'none' as const,
  otherOperation: null,
  preparedMessage: null,
};
const plan = (patch: Partial<Parameters<typeof planUndo>[0]> & { ctx?: Partial<typeof context> }) =>
  planUndo({
    context: patch.context === undefined ? { ...context, ...patch.ctx } : patch.context,
    headTarget: patch.headTarget ?? a,
    hasConflicts: patch.hasConflicts ?? false,
    branch: patch.branch ?? { upstream: null, ahead: null },
    remotes: patch.remotes ?? null,
  });

describe('undo planning', () => {
  it.each([
    ['no context', { context: null }, 'unknown'],
    ['an unborn branch', { ctx: { unborn: true, head: null } }, 'unborn'],
    ['a merge in progress', { ctx: { operation: 'merge' as const } }, 'merging'],
    ['a cherry-pick in progress', { ctx: { operation: 'cherry-pick' as const } }, 'cherry-picking'],
    ['a bisect', { ctx: { otherOperation: 'bisect' as const } }, 'bisect'],
    ['conflicts without an operation', { hasConflicts: true }, 'conflicts'],
    ['the first commit', { ctx: { headParents: [] } }, 'root'],
    ['a merge commit', { ctx: { headParents: [b, 'c'.repeat(40)] } }, 'merge'],
    ['HEAD moved since the context was read', { headTarget: b }, 'moving'],
  ])('refuses %s', (_, patch, reason) => {
    expect(plan(patch as never)).toEqual({ kind: 'refused', reason });
  });

  it('moves HEAD to the first parent, and names the remote only when the upstream has the commit', () => {
    expect(plan({})).toEqual({ kind: 'plan', hash: a, parent: b, pushed: false, remote: null });
    expect(plan({ branch: { upstream: 'origin/main', ahead: 1 } })).toMatchObject({ pushed: false, remote: null });
    expect(plan({ branch: { upstream: 'origin/main', ahead: 0 } })).toMatchObject({ pushed: true, remote: 'origin' });
    expect(plan({ branch: { upstream: 'team/x/main', ahead: 0 }, remotes: ['team', 'team/x'] })).toMatchObject({ remote: 'team/x' });
  });

  it('takes the longest known remote of an upstream, or the part before the first slash', () => {
    expect(upstreamRemote('up/stream/main', null)).toBe('up');
    expect(upstreamRemote('up/stream/main', ['up', 'up/stream'])).toBe('up/stream');
    expect(upstreamRemote('gone/main', ['origin'])).toBeNull();
  });
});

describe('switch targets and refusals', () => {
  it('labels a target by its branch, short hash or short ref name', () => {
    expect(switchTargetLabel({ kind: 'branch', name: 'feature/x' })).toBe('feature/x');
    expect(switchTargetLabel({ kind: 'detached', rev: a })).toBe('aaaaaaa');
    expect(switchTargetLabel({ kind: 'detached', rev: 'refs/tags/v1.0' })).toBe('v1.0');
    expect(switchTargetLabel({ kind: 'detached', rev: 'HEAD~2' })).toBe('HEAD~2');
  });

  it("reads the worktree path from git's refusal", () => {
    const error = (detail: string) => ({ code: 'git.cli_failed', message: 'git switch failed', detail });
    expect(heldPathOf(error("fatal: 'topic' is already used by worktree at '/w/topic tree'  "))).toBe('/w/topic tree');
    expect(heldPathOf(error("fatal: 'topic' is already checked out at '/w/t'"))).toBe('/w/t');
    expect(heldPathOf(error('error: Your local changes would be overwritten'))).toBeNull();
  });
});

describe('sides of a conflict', () => {
  it.each([
    ['both-modified', true, true],
    ['both-added', true, true],
    ['both-deleted', false, false],
    ['deleted-by-us', false, true],
    ['added-by-them', false, true],
    ['deleted-by-them', true, false],
    ['added-by-us', true, false],
  ] as const)('%s: ours keeps the file %s, theirs %s', (kind, ours, theirs) => {
    expect([sideKeepsFile(kind, 'ours'), sideKeepsFile(kind, 'theirs')]).toEqual([ours, theirs]);
  });

  it('names a ref holder by its name and a commit holder by its short hash', () => {
    expect(sideParams({ kind: 'ref', name: 'main' })).toEqual({ name: 'main', hash: '' });
    expect(sideParams({ kind: 'before', hash: a, subject: 's' })).toEqual({ name: '', hash: 'aaaaaaa' });
  });
});
