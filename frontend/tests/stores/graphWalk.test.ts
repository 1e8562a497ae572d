// The graph store's walk against the page's real bridge, with the shell's
// side played by the fake shell: pages arrive on channels.
import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it } from 'vitest';
import { useGraphStore } from '../../src/stores/graph';
import { filteredFirstPages, pagesPerRequest, restartHoldMs } from '../../src/stores/graph/walk';
import { useRepoStore } from '../../src/stores/repo';
import type { CommitRow, Ref } from '../../src/schemas';
import { answerRepositoryOpen, installFakeShell, type FakeShell } from '../support/fakeShell';

let shell: FakeShell;
let refs: Ref[];
const signature = { name: 'A', email: 'a@x', time: 0, offsetMinutes: 0 };
const row = (hash: string): CommitRow => ({
  hash,
  parents: [],
  author: signature,
  committer: signature,
  subject: hash,
  body: '',
  refs: [],
  lane: 0,
  edges: [],
  overflow: 0,
});
const branch = (name: string, target: string): Ref => ({
  name,
  fullName: name.startsWith('stash') ? 'refs/stash' : `refs/heads/${name}`,
  kind: name.startsWith('stash') ? 'stash' : 'local-branch',
  target,
  isCurrent: name === 'main',
  upstream: null,
  ahead: null,
  behind: null,
  worktree: null,
  message: null,
  committedAt: null,
});

/** Page n of a history whose rows are named by `prefix`, two rows a page. */
const rowsOf = (prefix: string, index: number) => [row(`${prefix}${2 * index}`), row(`${prefix}${2 * index + 1}`)];
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

function sendPages(cmd: string, from: number, to: number, options: { prefix?: string; done?: number; end?: boolean } = {}) {
  const channel = shell.channelOf(cmd);
  for (let index = from; index < to; index += 1) {
    const done = options.done === index;
    channel.send({
      kind: 'page',
      seq: index - from,
      data: { walkId: 'walk-1', index, commits: rowsOf(options.prefix ?? 'c', index), done },
    });
  }
  if (options.end !== false) channel.send({ kind: 'done' });
}

function failStream(cmd: string, code: string) {
  shell.channelOf(cmd).send({ kind: 'error', error: { code, message: code } });
}

beforeEach(() => {
  shell = installFakeShell();
  setActivePinia(createPinia());
  refs = [branch('main', 'c0')];
  answerRepositoryOpen(shell);
  shell.on('list_refs', () => refs);
  shell.on('diff', () => null);
  shell.on('count_commits', () => ({ count: 0, capped: false }));
});

async function openWithPages(pages: number) {
  const graph = useGraphStore();
  await useRepoStore().open('/r');
  sendPages('walk_commits', 0, pages);
  await flush();
  return graph;
}

describe('walk paging', () => {
  it('asks for a request of pages, then continues from the next page only when allowed', async () => {
    const graph = await openWithPages(pagesPerRequest);
    expect(shell.callsOf('walk_commits').map((args) => args.maxPages)).toEqual([pagesPerRequest]);
    expect(graph.commits).toHaveLength(2 * pagesPerRequest);
    expect(graph.selectedIndex).toBe(0);
    expect(graph.canLoadMore).toBe(true);

    graph.loadMore();
    graph.loadMore();
    expect(shell.callsOf('walk_continue').map((args) => [args.nextIndex, args.maxPages])).toEqual([[pagesPerRequest, pagesPerRequest]]);
    sendPages('walk_continue', pagesPerRequest, pagesPerRequest + 2, { done: pagesPerRequest + 1 });
    await flush();
    expect(graph.commits.map((c) => c.hash).slice(-4)).toEqual([0, 1, 2, 3].map((i) => `c${2 * pagesPerRequest + i}`));
    expect(graph.canLoadMore).toBe(false);
    graph.loadMore();
    expect(shell.callsOf('walk_continue')).toHaveLength(1);
  });

  it('walks a dropped walk again from the top, skipping the pages shown, once', async () => {
    const graph = await openWithPages(pagesPerRequest);
    graph.loadMore();
    failStream('walk_continue', 'op.unknown_walk');
    await flush();
    expect(shell.callsOf('walk_commits').map((args) => args.maxPages)).toEqual([pagesPerRequest, 2 * pagesPerRequest]);
    expect(graph.streaming).toBe(true);
    sendPages('walk_commits', 0, 2 * pagesPerRequest);
    await flush();
    const hashes = graph.commits.map((c) => c.hash);
    expect(hashes).toEqual(Array.from({ length: 4 * pagesPerRequest }, (_, i) => `c${i}`));
    expect(graph.streaming).toBe(false);

    // A second drop before any request succeeded ends in the error, not in a loop.
    graph.loadMore();
    failStream('walk_continue', 'op.unknown_walk');
    await flush();
    failStream('walk_commits', 'op.unknown_walk');
    await flush();
    expect(shell.callsOf('walk_commits')).toHaveLength(3);
    expect(graph.walkError?.code).toBe('op.unknown_walk');
    expect(graph.commits).toHaveLength(4 * pagesPerRequest);
    expect(graph.canLoadMore).toBe(false);
  });

  it('replaces the rows when the commits changed before a restarted walk', async () => {
    const graph = await openWithPages(pagesPerRequest);
    graph.loadMore();
    failStream('walk_continue', 'op.unknown_walk');
    await flush();
    sendPages('walk_commits', 0, 3, { prefix: 'n', end: false });
    await flush();
    expect(graph.commits.map((c) => c.hash)).toEqual(['n0', 'n1', 'n2', 'n3', 'n4', 'n5']);
    expect(graph.walk?.skipBefore).toBe(0);
    expect(graph.selectedCommit?.hash).toBe('n0');
  });
});

describe('filter restart', () => {
  it('keeps the old rows on screen until the first page, or empties them when it is slow', async () => {
    const graph = await openWithPages(2);
    graph.setText('f');
    expect(shell.callsOf('walk_commits').at(-1)?.maxPages).toBe(filteredFirstPages);
    expect([graph.reloading, graph.commits.length, graph.selectedIndex, graph.rowsFilter]).toEqual([true, 4, 0, undefined]);
    sendPages('walk_commits', 0, 1, { prefix: 'f', done: 0 });
    await flush();
    expect(graph.commits.map((c) => c.hash)).toEqual(['f0', 'f1']);
    expect(graph.reloading).toBe(false);
    expect(graph.rowsFilter?.text).toBe('f');

    graph.setText('g');
    await new Promise((resolve) => setTimeout(resolve, restartHoldMs + 50));
    expect([graph.reloading, graph.commits.length, graph.selectedIndex, graph.rowsFilter?.text]).toEqual([false, 0, -1, 'g']);
    sendPages('walk_commits', 0, 1, { prefix: 'g', done: 0 });
    await flush();
    expect(graph.commits.map((c) => c.hash)).toEqual(['g0', 'g1']);
  });
});

describe('tips check', () => {
  it('reloads only when a tip moved, keeping the old rows until the first page and the selection', async () => {
    refs = [branch('main', 'c0'), branch('stash@{0}', 's0'), branch('stash@{1}', 's1')];
    const graph = await openWithPages(2);
    graph.select(3);
    const version = graph.walkVersion;

    refs = [branch('main', 'c0'), branch('stash@{0}', 's0'), branch('stash@{1}', 'other')];
    await useRepoStore().refreshRefs();
    expect(shell.callsOf('walk_commits')).toHaveLength(1);

    refs = [branch('main', 'x'), branch('stash@{0}', 's0')];
    await useRepoStore().refreshRefs();
    expect(shell.callsOf('walk_commits')).toHaveLength(2);
    expect(graph.walkVersion).toBe(version + 1);
    expect(graph.reloading).toBe(true);
    expect(graph.commits).toHaveLength(4);
    shell
      .channelOf('walk_commits')
      .send({ kind: 'page', seq: 0, data: { walkId: 'walk-2', index: 0, commits: [row('x'), row('c2'), row('c3')], done: true } });
    await flush();
    expect(graph.commits.map((c) => c.hash)).toEqual(['x', 'c2', 'c3']);
    expect(graph.selectedCommit?.hash).toBe('c3');

    // The refs read of a reload asked for by the program never reloads a second time.
    refs = [branch('main', 'y')];
    graph.reloadWalk();
    await flush();
    expect(shell.callsOf('walk_commits')).toHaveLength(3);
  });
});
