import { describe, expect, it } from 'vitest';
import { planPush, pullDecision, pushDecision, type SyncBranch, type SyncState } from '../../src/screens/sync/useSync';
import { maskUrl, splitUpstream } from '../../src/stores/remotes';

const branch = (over: Partial<SyncBranch> = {}): SyncBranch => ({
  name: 'main',
  upstream: 'origin/main',
  ahead: 0,
  behind: 0,
  unborn: false,
  gone: false,
  ...over,
});
const state = (over: Partial<SyncState> = {}): SyncState => ({
  ready: true,
  branch: branch(),
  remotes: ['origin'],
  busy: false,
  operation: false,
  ...over,
});

describe('sync decisions', () => {
  it('masks only the user part of an address with a scheme', () => {
    expect(maskUrl('https://ana:secret@host.example/team/app.git')).toBe('https://***@host.example/team/app.git');
    expect(maskUrl('https://host.example/a@b/app.git')).toBe('https://host.example/a@b/app.git');
    expect(maskUrl('git@host.example:team/app.git')).toBe('git@host.example:team/app.git');
    expect(maskUrl('/srv/remote.git')).toBe('/srv/remote.git');
  });

  it('splits an upstream at its first slash only', () => {
    expect(splitUpstream('origin/feature/x')).toEqual({ remote: 'origin', branch: 'feature/x' });
    expect(splitUpstream('main')).toBeNull();
    expect(splitUpstream('/main')).toBeNull();
  });

  it.each([
    ['its upstream', branch({ ahead: 2 }), ['origin'], { kind: 'push', remote: 'origin', branch: 'main', publish: false }],
    ['an upstream of another name', branch({ upstream: 'origin/trunk' }), ['origin'], { kind: 'refused', reason: 'renamedUpstream' }],
    [
      'no upstream and one remote',
      branch({ upstream: null }),
      ['origin'],
      { kind: 'push', remote: 'origin', branch: 'main', publish: true },
    ],
    ['no upstream and two remotes', branch({ upstream: null }), ['origin', 'backup'], { kind: 'dialog', branch: 'main' }],
    ['no upstream and no remote', branch({ upstream: null }), [], { kind: 'refused', reason: 'noRemote' }],
    ['no upstream, remotes unknown', branch({ upstream: null }), null, { kind: 'refused', reason: 'readingRemotes' }],
  ])('plans a push to %s', (_, input, remotes, plan) => {
    expect(planPush({ branch: input, remotes, amend: false, openRepository: true })).toEqual(plan);
  });

  it('pulls fast-forward only, opens the dialog for a diverged branch, and refuses level pushes', () => {
    expect(pullDecision(state({ branch: branch({ behind: 3 }) }))).toEqual({
      kind: 'run',
      request: { remote: null, branch: null, rebase: false, ffOnly: true },
    });
    expect(pullDecision(state({ branch: branch({ ahead: 1, behind: 1 }) }))).toEqual({ kind: 'dialog', branch: 'main' });
    expect(pullDecision(state({ branch: branch({ upstream: null }) }))).toEqual({ kind: 'refused', reason: 'noUpstream' });
    expect(pushDecision(state())).toEqual({ kind: 'refused', reason: 'level' });
    expect(pushDecision(state({ branch: branch({ ahead: 1 }), busy: true }))).toEqual({ kind: 'refused', reason: 'busy' });
    expect(pushDecision(state({ branch: null }))).toEqual({ kind: 'refused', reason: 'detached' });
  });
});
