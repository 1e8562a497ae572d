// The graph store's walk against the page's real bridge, with the shell's
// side played by the fake shell: instalments arrive on channels.
import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useChangesStore } from '../../src/stores/changes';
import { useGraphStore } from '../../src/stores/graph';
import { firstRequestPages, holdMargin, pagesPerRead, pagesPerRequest, readMargin, restartHoldMs } from '../../src/stores/graph/walk';
import { useRepoStore } from '../../src/stores/repo';
import { useSequencerStore } from '../../src/stores/sequencer';
import type { CommitRow, Ref } from '../../src/schemas';
import { answerRepositoryOpen, installFakeShell, type FakeShell } from '../support/fakeShell';
import { closeRepositoryAfterEach } from '../support/repository';
import { commitRow } from '../support/commitRows';

let shell: FakeShell;
let refs: Ref[];
const row = (hash: string): CommitRow => commitRow(hash);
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

/** Instalment n of a history whose rows are named by `prefix`, two rows to an instalment. */
const rowsOf = (prefix: string, index: number) => [row(`${prefix}${2 * index}`), row(`${prefix}${2 * index + 1}`)];
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve)).then(flush);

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
closeRepositoryAfterEach();

async function openWithPages(pages: number) {
  const graph = useGraphStore();
  await useRepoStore().open('/r');
  sendPages('walk_commits', 0, pages);
  await flush();
  return graph;
}

describe('walk paging', () => {
  it('asks for one page at the open and a request of pages once its rows are drawn, then continues only when allowed', async () => {
    const graph = await openWithPages(1);
    expect(shell.callsOf('walk_commits').map((args) => args.maxPages)).toEqual([firstRequestPages]);
    expect(graph.commits).toHaveLength(2);
    expect(graph.selectedIndex).toBe(0);

    await nextFrame();
    expect(graph.canLoadMore).toBe(true);
    graph.loadMore();
    graph.loadMore();
    expect(shell.callsOf('walk_continue').map((args) => [args.nextIndex, args.maxPages])).toEqual([[1, pagesPerRequest - 1]]);
    sendPages('walk_continue', 1, 3, { done: 2 });
    await flush();
    expect(
      graph.commits
        .heldRows()
        .map((c) => c.hash)
        .slice(-4),
    ).toEqual([2, 3, 4, 5].map((i) => `c${i}`));
    expect(graph.canLoadMore).toBe(false);
    graph.loadMore();
    expect(shell.callsOf('walk_continue')).toHaveLength(1);
  });

  it('walks a dropped walk again from the top, skipping the pages shown, once', async () => {
    const graph = await openWithPages(pagesPerRequest);
    await nextFrame();
    graph.loadMore();
    failStream('walk_continue', 'op.unknown_walk');
    await flush();
    expect(shell.callsOf('walk_commits').map((args) => args.maxPages)).toEqual([firstRequestPages, 2 * pagesPerRequest]);
    expect(graph.streaming).toBe(true);
    sendPages('walk_commits', 0, 2 * pagesPerRequest);
    await flush();
    const hashes = graph.commits.heldRows().map((c) => c.hash);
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
    await nextFrame();
    graph.loadMore();
    failStream('walk_continue', 'op.unknown_walk');
    await flush();
    sendPages('walk_commits', 0, 3, { prefix: 'n', end: false });
    await flush();
    expect(graph.commits.heldRows().map((c) => c.hash)).toEqual(['n0', 'n1', 'n2', 'n3', 'n4', 'n5']);
    expect(graph.selectedCommit?.hash).toBe('n0');
  });
});

describe('the first rows come first', () => {
  it.each([
    ['a page', () => sendPages('walk_commits', 0, 1, { end: false })],
    ['an error', () => failStream('walk_commits', 'repo.corrupt_object')],
  ])('the frame reads the conflicts and the operation once the walk answers with %s', async (_, answer) => {
    shell.on('conflicts', () => []);
    shell.on('operation_state', () => 'none');
    shell.on('operation_sides', () => null);
    useGraphStore();
    useChangesStore();
    const repo = useRepoStore();
    await repo.open('/r');
    await useSequencerStore().load();
    await flush();
    expect(repo.settledRoot).toBeNull();
    expect(shell.callsOf('walk_commits')).toHaveLength(1);
    expect(shell.callsOf('conflicts')).toHaveLength(0);
    expect(shell.callsOf('operation_state')).toHaveLength(0);

    answer();
    await nextFrame();
    expect(repo.settledRoot).toBe('/r');
    expect(shell.callsOf('conflicts')).toHaveLength(1);
    await useSequencerStore().load();
    expect(shell.callsOf('operation_state')).toHaveLength(1);

    // Another open waits for its own walk again.
    await repo.open('/r');
    expect(repo.settledRoot).toBeNull();
  });
});

describe('the walk goes with the open', () => {
  it.each([
    ['the path it opened', '/r', 1],
    ['another root', '/top', 2],
  ])('asks for the walk before the open answers and keeps it when the answer names %s', async (_, root, walks) => {
    let answer!: (value: unknown) => void;
    shell.on('open_repository', () => new Promise((resolve) => (answer = resolve)));
    const graph = useGraphStore();
    const opening = useRepoStore().open('/r');
    await flush();
    expect(shell.callsOf('walk_commits').map((args) => args.repo)).toEqual(['/r']);
    // The first instalment can come before the answer: its row is selected, its diff waits for the root.
    sendPages('walk_commits', 0, 1);
    await flush();
    expect([graph.selectedIndex, shell.callsOf('diff')]).toEqual([0, []]);

    answer({ root, commonDir: `${root}/.git`, currentBranch: 'main', detached: false, isLinkedWorktree: false });
    await opening;
    expect(shell.callsOf('walk_commits').map((args) => args.repo)).toEqual(walks === 1 ? ['/r'] : ['/r', root]);
    if (walks === 1) expect(shell.callsOf('diff').map((args) => args.repo)).toEqual(['/r']);
    else expect(graph.commits).toHaveLength(0);
  });

  it.each([
    ['before the open answers', true],
    ['after the open answered', false],
  ])('folds the authors of a first page that comes %s into the author list', async (_, early) => {
    let answer!: (value: unknown) => void;
    shell.on('open_repository', () => new Promise((resolve) => (answer = resolve)));
    const graph = useGraphStore();
    const opening = useRepoStore().open('/r');
    await flush();
    const answerOpen = async () => {
      answer({ root: '/r', commonDir: '/r/.git', currentBranch: 'main', detached: false, isLinkedWorktree: false });
      await opening;
    };
    if (!early) await answerOpen();
    sendPages('walk_commits', 0, 1);
    await flush();
    if (early) await answerOpen();
    expect(graph.authorList).toEqual([{ name: 'A', email: 'a@x', count: 2 }]);
  });

  it('makes the graph store of an open that comes before it, and still asks for the walk before the open answers', async () => {
    let answer!: (value: unknown) => void;
    shell.on('open_repository', () => new Promise((resolve) => (answer = resolve)));
    const repo = useRepoStore();
    repo.followWith(() => import('../../src/stores/graph').then(({ useGraphStore: make }) => make()));
    const opening = repo.open('/r');
    // The graph store's module is compiled on its first import: as long as a busy machine takes.
    await vi.waitFor(() => expect(shell.callsOf('walk_commits').map((args) => args.repo)).toEqual(['/r']), {
      timeout: 120_000,
    });
    expect(repo.state.kind).toBe('opening');

    answer({ root: '/r', commonDir: '/r/.git', currentBranch: 'main', detached: false, isLinkedWorktree: false });
    await opening;
    sendPages('walk_commits', 0, 1);
    await flush();
    const graph = useGraphStore();
    expect([graph.commits.length, graph.selectedIndex]).toEqual([2, 0]);
  });
});

describe('filter restart', () => {
  it('keeps the old rows on screen until the first page, or empties them when it is slow', async () => {
    const graph = await openWithPages(2);
    const remotes = graph.scopeRemotes;
    graph.setText('f');
    expect(graph.scopeRemotes).toBe(remotes);
    expect(shell.callsOf('walk_commits').at(-1)?.maxPages).toBe(firstRequestPages);
    expect([graph.reloading, graph.commits.length, graph.selectedIndex, graph.rowsFilter]).toEqual([true, 4, 0, undefined]);
    sendPages('walk_commits', 0, 1, { prefix: 'f', done: 0 });
    await flush();
    expect(graph.commits.heldRows().map((c) => c.hash)).toEqual(['f0', 'f1']);
    expect(graph.reloading).toBe(false);
    expect(graph.rowsFilter?.text).toBe('f');

    graph.setText('g');
    await new Promise((resolve) => setTimeout(resolve, restartHoldMs + 50));
    expect([graph.reloading, graph.commits.length, graph.selectedIndex, graph.rowsFilter?.text]).toEqual([false, 0, -1, 'g']);
    sendPages('walk_commits', 0, 1, { prefix: 'g', done: 0 });
    await flush();
    expect(graph.commits.heldRows().map((c) => c.hash)).toEqual(['g0', 'g1']);
  });

  it('can ask for the pages after its first only once its first rows had their frame', async () => {
    const graph = await openWithPages(2);
    await nextFrame();
    graph.setText('f');
    // The first instalment brings the selected commit: the walk looks no further by itself.
    sendPages('walk_commits', 0, 1);
    // The stream's end settles in microtasks, before any frame.
    for (let turn = 0; turn < 5; turn += 1) await Promise.resolve();
    expect([graph.commits.length, graph.streaming, graph.canLoadMore]).toEqual([2, false, false]);
    await nextFrame();
    expect(graph.canLoadMore).toBe(true);
  });

  it('selects the first row of a walk that ended before its first rows had their frame only after that frame', async () => {
    const graph = await openWithPages(2);
    await nextFrame();
    const diffs = shell.callsOf('diff').length;
    graph.setText('f');
    sendPages('walk_commits', 0, 1, { prefix: 'f', done: 0 });
    for (let turn = 0; turn < 5; turn += 1) await Promise.resolve();
    expect([graph.streaming, graph.selectedIndex, shell.callsOf('diff').length]).toEqual([false, -1, diffs]);
    await nextFrame();
    expect([graph.selectedIndex, graph.selectedCommit?.hash, shell.callsOf('diff').length]).toEqual([0, 'f0', diffs + 1]);
  });

  it.each([
    { what: 'selects it when it comes in the rest of the request', prefix: 'c', selected: 'c3' },
    { what: 'selects the first row when the whole request has not brought it', prefix: 'g', selected: 'f0' },
  ])('keeps aiming at the selected commit past a first page without it, then $what', async ({ prefix, selected }) => {
    const graph = await openWithPages(2);
    await nextFrame();
    graph.select(3);
    graph.setText('f');
    expect(shell.callsOf('walk_commits').at(-1)?.maxPages).toBe(firstRequestPages);
    sendPages('walk_commits', 0, 1, { prefix: 'f' });
    await nextFrame();
    // The walk asks for the rest of a whole request by itself; nothing is selected meanwhile.
    expect(shell.callsOf('walk_continue').map((args) => [args.nextIndex, args.maxPages])).toEqual([[1, pagesPerRequest - 1]]);
    expect(graph.selectedIndex).toBe(-1);
    sendPages('walk_continue', 1, pagesPerRequest, { prefix });
    await nextFrame();
    expect(graph.selectedCommit?.hash).toBe(selected);
  });

  it('goes to HEAD on the rows of the walk that cleared the filters, not on the filtered rows it replaces', async () => {
    const day = 86_400;
    const dated = (hash: string, time: number, rest = {}) =>
      commitRow(hash, {
        author: { name: 'A', email: 'a@x', time, offsetMinutes: 0 },
        committer: { name: 'A', email: 'a@x', time, offsetMinutes: 0 },
        ...rest,
      });
    refs = [branch('main', 'head'), { ...branch('HEAD', 'head'), kind: 'head', fullName: 'HEAD', committedAt: 30 * day }];
    const graph = useGraphStore();
    await useRepoStore().open('/r');
    const whole = [dated('head', 30 * day, { refs: ['HEAD', 'main'] }), dated('middle', 29 * day), dated('initial', 0)];
    const send = (commits: CommitRow[]) => {
      const channel = shell.channelOf('walk_commits');
      channel.send({ kind: 'page', seq: 0, data: { walkId: 'walk-1', index: 0, commits, done: true } });
      channel.send({ kind: 'done' });
    };
    send(whole);
    await flush();
    await nextFrame();
    graph.setText('initial');
    send([whole[2]!]);
    await nextFrame();
    expect([graph.commits.length, graph.selectedCommit?.hash]).toEqual([1, 'initial']);
    expect(await graph.goToHead()).toBe('outside');

    graph.clear();
    const answer = graph.goToHead();
    send(whole);
    expect(await answer).toBe('selected');
    await nextFrame();
    expect([graph.commits.length, graph.selectedCommit?.hash]).toEqual([3, 'head']);
  });

  it.each([
    { what: 'the same commit and refs: the row shown stays', refs: [], kept: true },
    { what: 'other refs: the new row', refs: ['main'], kept: false },
  ])('hands in the selected commit again as $what', async ({ refs: newRefs, kept }) => {
    const graph = await openWithPages(2);
    graph.select(1);
    const shown = graph.selectedCommit;
    graph.setText('c');
    const again = commitRow('c1', { refs: newRefs, lane: 3 });
    shell
      .channelOf('walk_commits')
      .send({ kind: 'page', seq: 0, data: { walkId: 'walk-2', index: 0, commits: [row('f0'), again], done: true } });
    await flush();
    expect([graph.selectedIndex, graph.selectedCommit === shown, graph.selectedCommit?.refs]).toEqual([
      1,
      kept,
      kept ? shown?.refs : newRefs,
    ]);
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
    expect(graph.commits.heldRows().map((c) => c.hash)).toEqual(['x', 'c2', 'c3']);
    expect(graph.selectedCommit?.hash).toBe('c3');

    // The refs read of a reload asked for by the program never reloads a second time.
    refs = [branch('main', 'y')];
    graph.reloadWalk();
    await flush();
    expect(shell.callsOf('walk_commits')).toHaveLength(3);
  });
});

describe('a selection moved while the old rows are held', () => {
  it('is the one a walk again keeps, not the one selected when it began', async () => {
    const graph = await openWithPages(2);
    graph.select(3);
    graph.reloadWalk();
    await flush();
    expect(graph.reloading).toBe(true);
    // The arrows move the selection on the rows still shown before the new walk's first instalment.
    graph.select(1);
    sendPages('walk_commits', 0, 2, { done: 1 });
    await flush();
    expect(graph.selectedCommit?.hash).toBe('c1');
    expect(graph.selectedIndex).toBe(1);
  });
});

describe('window of pages', () => {
  const pageRows = 200;
  /** Instalment `index` of 200 rows named c0, c1...; `marks` gives rows their refs. */
  const bigPage = (index: number, marks: Record<number, string[]> = {}) =>
    Array.from({ length: pageRows }, (_, at) => ({ ...row(`c${index * pageRows + at}`), refs: marks[index * pageRows + at] ?? [] }));
  function sendBig(
    cmd: string,
    from: number,
    to: number,
    options: { walkId?: string; marks?: Record<number, string[]>; call?: number } = {},
  ) {
    const channel = shell.channelOf(cmd, options.call);
    for (let index = from; index < to; index += 1) {
      const data = { walkId: options.walkId ?? 'walk-1', index, commits: bigPage(index, options.marks), done: false };
      channel.send({ kind: 'page', seq: index - from, data });
    }
    channel.send({ kind: 'done' });
  }
  /** Instalments `from` to `to` as walk_skip sends them: without their rows. */
  function sendSkipped(from: number, to: number, marks: Record<number, string[]> = {}) {
    const channel = shell.channelOf('walk_skip');
    for (let index = from; index < to; index += 1) {
      const rows = bigPage(index, marks);
      const marked = rows.flatMap((entry, at) => (entry.refs.length > 0 ? [{ at, row: entry }] : []));
      const data = {
        walkId: 'walk-1',
        index,
        count: rows.length,
        marked,
        authors: [{ name: 'A', email: 'a@x', count: rows.length }],
        last: rows.at(-1),
        done: false,
      };
      channel.send({ kind: 'page', seq: index - from, data });
    }
    channel.send({ kind: 'done' });
  }
  /** A walk of `pages` instalments, the list at the top: the instalments after the first request come without their rows. */
  async function openBig(pages: number, marks: Record<number, string[]> = {}) {
    const graph = useGraphStore();
    await useRepoStore().open('/r');
    sendBig('walk_commits', 0, pagesPerRequest, { marks });
    // The walk goes on once the open's first rows are drawn.
    await nextFrame();
    for (let next = pagesPerRequest; next < pages; next += pagesPerRequest) {
      graph.loadMore();
      sendSkipped(next, Math.min(pages, next + pagesPerRequest), marks);
      await flush();
    }
    expect(shell.callsOf('walk_continue')).toEqual([]);
    return graph;
  }
  const reads = () => shell.callsOf('walk_pages').map((args) => [args.walkId, args.index, args.maxPages]);
  /** Two frames: a view that jumped has rested. */
  const rest = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))).then(flush);
  /** Answers each read as the back end would, until no more are asked for. */
  async function answerReads(): Promise<void> {
    for (let answered = 0; answered < reads().length; answered += 1) {
      const [, index, count] = reads()[answered] as [string, number, number];
      expect(count).toBeLessThanOrEqual(pagesPerRead);
      sendBig('walk_pages', index, index + count, { call: answered });
      await flush();
    }
  }

  it('holds the pages near the view, reads far pages again once the view rests by them, and keeps every row in its place', async () => {
    const graph = await openBig(50);
    const held = Math.ceil(holdMargin / pageRows) * pageRows;
    expect([graph.commits.length, graph.commits.heldCount, graph.matches]).toEqual([10_000, held, 10_000]);
    expect([graph.commits.at(held - 1)?.hash, graph.commits.at(held), graph.commits.at(9000)]).toEqual([
      `c${held - 1}`,
      undefined,
      undefined,
    ]);
    expect(reads()).toEqual([]);

    // A jump reads nothing until the view rests; then the instalment in view and those after it first.
    graph.showRows(9000, 9040);
    expect(reads()).toEqual([]);
    await rest();
    expect(reads()).toEqual([['walk-1', 45, pagesPerRead]]);
    await answerReads();
    const near = [9000 - readMargin, 9040 + readMargin - 1];
    expect([graph.commits.at(near[0]!)?.hash, graph.commits.at(near[1]!)?.hash, graph.commits.length]).toEqual([
      `c${near[0]}`,
      `c${near[1]}`,
      10_000,
    ]);
    // The top instalments went but the newest, and those of the selected row.
    expect([graph.commits.at(0)?.hash, graph.commits.at(2000)]).toEqual(['c0', undefined]);

    // The selected row stays held while the view goes back to the top.
    graph.select(9010);
    const asked = reads().length;
    graph.showRows(0, 40);
    await rest();
    expect(reads().slice(asked)).toEqual([['walk-1', 2, 2]]);
    expect([graph.selectedCommit?.hash, graph.commits.at(9010)?.hash, graph.commits.at(near[0]!)]).toEqual(['c9010', 'c9010', undefined]);
  });

  it('reads a page again for a view that creeps onto it, and leaves a page that comes for a view gone', async () => {
    const graph = await openBig(20);
    graph.showRows(1100, 1140);
    await rest();
    expect(reads()).toEqual([['walk-1', 8, 1]]);
    await answerReads();
    // A small step reads at once: rows 650 to 1889 are near the view now.
    graph.showRows(1250, 1290);
    expect(reads().at(-1)).toEqual(['walk-1', 9, 1]);
    graph.showRows(3800, 3840);
    sendBig('walk_pages', 9, 10, { call: 1 });
    await flush();
    expect([graph.commits.at(1600), graph.commits.at(1800)]).toEqual([undefined, undefined]);
    await rest();
  });

  it('selects a row whose page went once the page is read again', async () => {
    const graph = await openBig(50);
    graph.select(9999);
    expect([graph.selectedIndex, graph.selectedCommit]).toEqual([9999, null]);
    expect(reads()).toEqual([['walk-1', 48, 2]]);
    sendBig('walk_pages', 48, 50);
    await flush();
    expect(graph.selectedCommit?.hash).toBe('c9999');
    expect(shell.callsOf('diff').at(-1)?.target).toEqual({ kind: 'commit', hash: 'c9999' });
  });

  it('reads pages again and walks on one request at a time', async () => {
    const graph = await openBig(20);
    graph.showRows(3800, 3840);
    await rest();
    expect(reads()).toEqual([['walk-1', 17, 3]]);
    expect(graph.canLoadMore).toBe(false);
    graph.loadMore();
    expect(shell.callsOf('walk_continue')).toHaveLength(0);
    await answerReads();
    expect(graph.canLoadMore).toBe(true);
    graph.loadMore();
    // While the walk goes on, the instalments near the new view wait for it.
    const asked = reads().length;
    graph.showRows(100, 140);
    await rest();
    expect(reads()).toHaveLength(asked);
    sendBig('walk_continue', 20, 30);
    await flush();
    expect(reads().at(-1)).toEqual(['walk-1', 2, 2]);
  });

  it('walks a dropped walk again from the top, the pages known filling in and each author counted once', async () => {
    const graph = await openBig(50);
    graph.showRows(9000, 9040);
    await rest();
    shell.channelOf('walk_pages').send({ kind: 'error', error: { code: 'op.unknown_walk', message: 'gone' } });
    await flush();
    expect(shell.callsOf('walk_commits').at(-1)?.maxPages).toBe(50 + pagesPerRequest);
    sendBig('walk_commits', 0, 60, { walkId: 'walk-2' });
    await flush();
    expect([graph.commits.length, graph.commits.at(9000)?.hash, graph.lastRow?.hash]).toEqual([12_000, 'c9000', 'c11999']);
    expect(graph.authors.get('A')?.count).toBe(12_000);
    expect(graph.walk?.walkId).toBe('walk-2');
  });

  it('walks on without the rows far from the view, and reads them once the view comes', async () => {
    const graph = await openBig(20, { 3010: ['tag'] });
    expect([graph.commits.length, graph.commits.at(3000), graph.lastRow?.hash]).toEqual([4000, undefined, 'c3999']);
    expect([graph.rowOf('c3010')?.index, graph.authors.get('A')?.count]).toEqual([3010, 4000]);
    graph.showRows(3000, 3040);
    await rest();
    expect(reads()).toEqual([['walk-1', 15, pagesPerRead]]);
    await answerReads();
    expect([graph.commits.at(3000)?.hash, graph.commits.at(3039)?.hash]).toEqual(['c3000', 'c3039']);
    // Near the end, the walk goes on with its rows.
    graph.showRows(3960, 4000);
    await rest();
    await answerReads();
    graph.loadMore();
    expect(shell.callsOf('walk_continue').at(-1)?.nextIndex).toBe(20);
  });

  it('goes to HEAD on a page that went', async () => {
    const graph = await openBig(50, { 5000: ['HEAD', 'main'] });
    expect(graph.commits.at(5000)).toBeUndefined();
    expect(await graph.goToHead()).toBe('selected');
    expect(graph.selectedIndex).toBe(5000);
    expect(reads()).toEqual([['walk-1', 24, 3]]);
    sendBig('walk_pages', 24, 27);
    await flush();
    expect(graph.selectedCommit?.hash).toBe('c5000');
  });
});
