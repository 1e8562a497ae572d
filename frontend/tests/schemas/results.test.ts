import * as v from 'valibot';
import { describe, expect, it } from 'vitest';
import { Comparison, RepoEntry, StreamMessage, SyncPage, Worktree } from '../../src/schemas';

const worktree = {
  path: '/w',
  name: 'w',
  head: 'abc',
  branch: 'refs/heads/w',
  detached: false,
  isMain: false,
  locked: false,
  lockReason: null,
  prunable: false,
};

const summary = {
  currentBranch: 'main',
  detached: false,
  upstream: null,
  ahead: null,
  behind: null,
  operation: null,
  fetchedAt: null,
  lastCommitAt: 1.5,
  lastCommitSubject: 's',
  dirty: null,
};
const entry = {
  path: '/r',
  name: 'r',
  kind: 'main',
  parentPath: null,
  scanRoot: null,
  summary,
  pinned: false,
  lastOpenedAt: null,
  refreshedAt: null,
  missing: false,
};

const comparison = {
  a: { rev: 'main', hash: 'a' },
  b: { rev: 'topic', hash: 'b' },
  base: { hash: 'c', time: 1 },
  onlyInA: 0,
  onlyInB: 2,
  relation: 'fast-forward',
};

describe('result records', () => {
  it('take a worktree without bare as bare false', () => {
    expect(v.parse(Worktree, worktree).bare).toBe(false);
    expect(v.parse(Worktree, { ...worktree, bare: true }).bare).toBe(true);
  });

  it.each([
    ['a RepoEntry', RepoEntry, entry, true],
    ['a RepoEntry whose summary is null', RepoEntry, { ...entry, summary: null }, false],
    ['a RepoEntry without a nullable field', RepoEntry, { ...entry, scanRoot: undefined }, false],
    ['a Comparison', Comparison, comparison, true],
    ['a Comparison whose base is null', Comparison, { ...comparison, base: null }, false],
    ['a Comparison with a negative count', Comparison, { ...comparison, onlyInA: -1 }, false],
    ['an outcome page', SyncPage, { kind: 'outcome', outcome: { kind: 'conflicts', hash: null, conflicts: [{ path: 'f', kind: 'both-added' }] } }, true],
    ['a page of no known kind', SyncPage, { kind: 'noise', line: 'x' }, false],
    ['an error message without detail', StreamMessage, { kind: 'error', error: { code: 'internal', message: 'm' } }, true],
    ['an error message with a detail of null', StreamMessage, { kind: 'error', error: { code: 'c', message: 'm', detail: null } }, false],
  ])('%s passes: %s', (_what, schema, value, ok) => {
    expect(v.safeParse(schema as v.GenericSchema, value).success).toBe(ok);
  });
});
