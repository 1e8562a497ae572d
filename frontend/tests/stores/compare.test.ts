// The compare store against the page's real bridge, the fake shell playing the
// back end: one run at a time, and nothing of a superseded run left open.
import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it } from 'vitest';
import { nextTick } from 'vue';
import type { CommitRow, Ref } from '../../src/schemas';
import { endpointLane, refLanes, useCompareStore } from '../../src/stores/compare';
import { useRepoStore } from '../../src/stores/repo';
import { useReviewStore } from '../../src/stores/review/store';
import { startSettings, useSettingsStore } from '../../src/stores/settings';
import { useTabsStore } from '../../src/stores/tabs';
import { answerRepositoryOpen, installFakeShell, type FakeShell } from '../support/fakeShell';
import { closeRepositoryAfterEach } from '../support/repository';
import { installFakeStorePlugin } from '../support/fakeStorePlugin';
import { commitRow } from '../support/commitRows';

let shell: FakeShell;
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const side = (rev: string) => ({ kind: 'revision' as const, rev, label: rev });
const row = (hash: string): CommitRow => commitRow(hash);
const ref = (fullName: string, kind: Ref['kind']): Ref => ({
  name: fullName.replace(/^refs\/(heads|remotes|tags)\//, ''),
  fullName,
  kind,
  target: 'x',
  isCurrent: false,
  upstream: null,
  ahead: null,
  behind: null,
  worktree: null,
  message: null,
  committedAt: null,
});

type Answer = { resolve: (value: unknown) => void; reject: (reason: unknown) => void };
let compareAnswers: Answer[];
let previewAnswers: Answer[];
const pending = (list: Answer[]) => () => new Promise((resolve, reject) => list.push({ resolve, reject }));
const comparison = (a: string, b: string, relation = 'diverged') => ({
  a: { rev: a, hash: `${a}-hash` },
  b: { rev: b, hash: `${b}-hash` },
  base: { hash: 'base', time: 0 },
  onlyInA: 2,
  onlyInB: 3,
  relation,
});
/** The side walks (range scopes) in call order, with their index among all walk_commits calls. */
const sideWalks = () =>
  shell
    .callsOf('walk_commits')
    .map((args, at) => ({ args, at }))
    .filter(({ args }) => (args.scope as { kind: string }).kind === 'range');
const diffTargets = () => shell.callsOf('diff').map((args) => args.target);

beforeEach(async () => {
  shell = installFakeShell();
  setActivePinia(createPinia());
  compareAnswers = [];
  previewAnswers = [];
  installFakeStorePlugin(shell, { activeProject: 1, tabs: { '1': { comparisons: [{ a: side('main'), b: side('topic') }], active: 1 } } });
  answerRepositoryOpen(shell);
  shell.on('diff', () => null);
  shell.on('compare', pending(compareAnswers));
  shell.on('merge_preview', pending(previewAnswers));
  await startSettings(useSettingsStore());
});
closeRepositoryAfterEach();

async function openCompared() {
  const store = useCompareStore();
  await useRepoStore().open('/r');
  await flush();
  return store;
}

describe('compare store', () => {
  it('compares the pair, then previews and walks each side from the resolved hashes', async () => {
    const store = await openCompared();
    expect(shell.callsOf('compare').map((args) => [args.a, args.b])).toEqual([['main', 'topic']]);
    expect(diffTargets()).toEqual([{ kind: 'range', from: 'main', to: 'topic', threeDot: true }]);
    compareAnswers[0]!.resolve(comparison('main', 'topic'));
    await flush();
    expect(shell.callsOf('merge_preview').map((args) => [args.a, args.b])).toEqual([['main', 'topic']]);
    expect(sideWalks().map(({ args }) => [args.scope, args.options, args.maxPages])).toEqual([
      [{ kind: 'range', exclude: 'topic-hash', include: 'main-hash' }, { pageSize: 500, order: 'lazy' }, 1],
      [{ kind: 'range', exclude: 'main-hash', include: 'topic-hash' }, { pageSize: 500, order: 'lazy' }, 1],
    ]);

    const [walkA] = sideWalks();
    shell
      .channelOf('walk_commits', walkA!.at)
      .send({ kind: 'page', seq: 0, data: { walkId: 'walk-a', index: 0, commits: [row('a1')], done: false } });
    shell.channelOf('walk_commits', walkA!.at).send({ kind: 'done' });
    await flush();
    expect(store.sides.a).toMatchObject({ walkId: 'walk-a', nextIndex: 1, done: false, loading: false });
    store.loadMore('a');
    store.loadMore('a');
    expect(shell.callsOf('walk_continue').map((args) => [args.walkId, args.nextIndex, args.maxPages])).toEqual([['walk-a', 1, 1]]);
    shell.channelOf('walk_continue').send({ kind: 'page', seq: 0, data: { walkId: 'walk-a', index: 1, commits: [row('a2')], done: true } });
    shell.channelOf('walk_continue').send({ kind: 'done' });
    await flush();
    expect(store.sides.a.commits.map((c) => c.hash)).toEqual(['a1', 'a2']);
    expect(store.sides.a.done).toBe(true);
  });

  it('a swap closes the open walks and cancels the preview of the earlier run, and drops its answers', async () => {
    const store = await openCompared();
    compareAnswers[0]!.resolve(comparison('main', 'topic'));
    await flush();
    const [walkA, walkB] = sideWalks();
    for (const [walk, id] of [
      [walkA!, 'walk-a'],
      [walkB!, 'walk-b'],
    ] as const) {
      shell
        .channelOf('walk_commits', walk.at)
        .send({ kind: 'page', seq: 0, data: { walkId: id, index: 0, commits: [row(id)], done: false } });
      shell.channelOf('walk_commits', walk.at).send({ kind: 'done' });
    }
    await flush();
    const previewOp = shell.callsOf('merge_preview')[0]!.opId;

    store.swap();
    await nextTick();
    await flush();
    expect(
      shell
        .callsOf('close_walk')
        .map((args) => args.walkId)
        .sort(),
    ).toEqual(['walk-a', 'walk-b']);
    expect(shell.callsOf('cancel_operation').map((args) => args.opId)).toContain(previewOp);
    expect(shell.callsOf('compare').map((args) => [args.a, args.b])).toEqual([
      ['main', 'topic'],
      ['topic', 'main'],
    ]);
    expect(useTabsStore().activePair).toMatchObject({ a: { rev: 'topic' }, b: { rev: 'main' } });

    // The earlier preview answers late: it is not shown.
    previewAnswers[0]!.resolve({ kind: 'clean', conflicts: [] });
    await flush();
    expect(store.preview).toBeNull();
    compareAnswers[1]!.resolve(comparison('topic', 'main'));
    await flush();
    previewAnswers[1]!.resolve({ kind: 'conflicts', conflicts: ['x.txt'] });
    await flush();
    expect(store.preview?.kind).toBe('conflicts');
    expect([...store.conflicts]).toEqual(['x.txt']);
  });

  it('the same commit on both sides: no preview and no walks', async () => {
    const store = await openCompared();
    compareAnswers[0]!.resolve(comparison('main', 'topic', 'same'));
    await flush();
    expect(store.same).toBe(true);
    expect(shell.callsOf('merge_preview')).toEqual([]);
    expect(sideWalks()).toEqual([]);
  });

  it('runs again on a refs change, not on a status change, and keeps a side failure to that side', async () => {
    const store = await openCompared();
    compareAnswers[0]!.resolve(comparison('main', 'topic'));
    await flush();
    const [walkA] = sideWalks();
    shell.channelOf('walk_commits', walkA!.at).send({ kind: 'error', error: { code: 'repo.corrupt_object', message: 'broken' } });
    await flush();
    expect(store.sides.a.error?.code).toBe('repo.corrupt_object');
    expect(store.sides.b.error).toBeNull();

    store.onRepoChanged(['status']);
    expect(shell.callsOf('compare')).toHaveLength(1);
    store.onRepoChanged(['refs']);
    expect(shell.callsOf('compare')).toHaveLength(2);
    expect(store.sides.a.error).toBeNull();
  });

  it('leaving the comparison tab drops the run and the review target', async () => {
    const store = await openCompared();
    compareAnswers[0]!.resolve(comparison('main', 'topic'));
    await flush();
    useTabsStore().showProject();
    await nextTick();
    expect(store.active).toBe(false);
    expect(useReviewStore().comparisonTarget).toBeNull();
    expect(shell.callsOf('cancel_operation').length).toBeGreaterThan(0);
  });
});

describe('refLanes', () => {
  it('numbers local and remote branches apart, in order, and leaves other refs out', () => {
    const lanes = refLanes([
      ref('refs/heads/main', 'local-branch'),
      ref('refs/remotes/origin/main', 'remote-branch'),
      ref('refs/tags/v1', 'tag'),
      ref('refs/heads/topic', 'local-branch'),
    ]);
    expect([...lanes]).toEqual([
      ['refs/heads/main', 1],
      ['refs/remotes/origin/main', 1],
      ['refs/heads/topic', 2],
    ]);
    const cases: [string, number][] = [
      ['refs/heads/topic', 2],
      ['topic', 2],
      ['origin/main', 1],
      ['v1', 0],
      ['0123abc', 0],
    ];
    for (const [rev, lane] of cases) expect(endpointLane(lanes, rev), rev).toBe(lane);
  });
});
