import { describe, expect, it } from 'vitest';
import { planBulk, type BulkKind, type BulkRow } from '../../src/client';

const upstream = (over: Partial<NonNullable<BulkRow['upstream']>> = {}) => ({
  name: 'origin/main',
  remote: 'origin',
  branch: 'main',
  pushRemote: 'origin',
  ...over,
});

const row = (over: Partial<BulkRow> = {}): BulkRow => ({
  path: '/r',
  name: 'r',
  branch: 'main',
  detached: false,
  upstream: upstream(),
  ahead: 1,
  behind: 0,
  missing: false,
  operation: null,
  dirty: false,
  ...over,
});

const reasonOf = (kind: BulkKind, r: BulkRow, branch: string | null = null) => {
  const plan = planBulk(kind, [r], branch);
  return plan.skipped[0]?.reason ?? null;
};

describe('planBulk skip reasons', () => {
  it.each([
    ['fetch', row({ missing: true }), 'missing'],
    ['fetch', row({ error: 'unreadable' }), 'unread'],
    ['fetch', row({ operation: 'rebase' }), null],
    ['fetch', row({ upstream: null, detached: true }), null],
    ['pull', row({ missing: true, error: 'x' }), 'missing'],
    ['pull', row({ operation: 'merge' }), 'operation'],
    ['pull', row({ operation: 'none' }), null],
    ['pull', row({ detached: true, upstream: null }), 'detached'],
    ['pull', row({ upstream: null }), 'no-upstream'],
    ['pull', row(), null],
    ['push', row({ detached: true }), 'detached'],
    ['push', row({ upstream: null }), 'no-upstream'],
    ['push', row({ upstream: upstream({ remote: '.', pushRemote: '.' }), ahead: 5 }), 'local-upstream'],
    ['push', row({ ahead: 0 }), 'nothing-to-push'],
    ['push', row({ ahead: null }), 'nothing-to-push'],
    ['push', row({ ahead: 2 }), null],
    ['push', row({ upstream: upstream({ branch: 'trunk' }) }), 'other-name'],
    ['push', row({ upstream: upstream({ pushRemote: 'fork' }) }), 'push-remote'],
    ['switch', row({ dirty: true }), 'uncommitted'],
    ['switch', row({ dirty: null, changed: 3 }), 'uncommitted'],
    ['switch', row({ operation: 'revert', dirty: true }), 'operation'],
    ['create', row({ dirty: true, upstream: null, detached: true }), null],
    ['create', row({ missing: true }), 'missing'],
  ] as const)('%s of %j', (kind, r, reason) => {
    expect(reasonOf(kind, r)).toBe(reason);
  });

  it('switching to "main" skips a repository already on it, and a detached one only when it has changes', () => {
    expect(reasonOf('switch', row(), 'main')).toBe('same-branch');
    expect(reasonOf('switch', row({ branch: 'dev' }), 'main')).toBeNull();
    expect(reasonOf('switch', row({ detached: true, branch: 'main' }), 'main')).toBeNull();
    expect(reasonOf('switch', row({ detached: true, dirty: true }), 'main')).toBe('uncommitted');
  });

  it('copies the operation and the push remote into the skipped entry', () => {
    const plan = planBulk('push', [
      row({ path: '/a', operation: 'cherry-pick' }),
      row({ path: '/b', upstream: upstream({ pushRemote: 'fork' }) }),
    ]);
    expect(plan.skipped).toEqual([
      {
        path: '/a',
        name: 'r',
        branch: 'main',
        upstream: 'origin/main',
        ahead: 1,
        behind: 0,
        reason: 'operation',
        operation: 'cherry-pick',
      },
      { path: '/b', name: 'r', branch: 'main', upstream: 'origin/main', ahead: 1, behind: 0, reason: 'push-remote', remote: 'fork' },
    ]);
  });

  it('keeps the order of the rows and copies kind and branch', () => {
    const rows = [row({ path: '/1' }), row({ path: '/2', missing: true }), row({ path: '/3', detached: true }), row({ path: '/4' })];
    const plan = planBulk('pull', rows, null);
    expect(plan.kind).toBe('pull');
    expect(plan.branch).toBeNull();
    expect(plan.acting.map((e) => e.path)).toEqual(['/1', '/4']);
    expect(plan.skipped.map((e) => [e.path, e.reason])).toEqual([
      ['/2', 'missing'],
      ['/3', 'detached'],
    ]);
    expect(plan.skipped[1]!.branch).toBeNull();
    expect(planBulk('create', [], 'topic').branch).toBe('topic');
  });
});
