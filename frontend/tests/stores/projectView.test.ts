import { flushPromises } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { watch } from 'vue';
import { useOperationsStore } from '../../src/stores/operations';
import { useProjectsStore } from '../../src/stores/projects';
import { useProjectBulkStore, buildJobs, progressPercent } from '../../src/stores/projectView/bulk';
import { useProjectFolderStore } from '../../src/stores/projectView/folder';
import { branchGroups } from '../../src/stores/projectView/groups';
import { useProjectOverviewStore } from '../../src/stores/projectView/overview';
import { mergeRepoChanges, RepoChangeThrottle } from '../../src/stores/projectView/throttle';
import { useRepoIndexStore } from '../../src/stores/repoIndex';
import { startSettings, useSettingsStore } from '../../src/stores/settings';
import { useToastsStore } from '../../src/stores/toasts';
import type { Project, RepoChanged, RepoEntry } from '../../src/schemas';
import { repoEntry } from '../support/entries';
import { installFakeShell, type FakeChannel, type FakeShell } from '../support/fakeShell';
import { installFakeStorePlugin } from '../support/fakeStorePlugin';

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
  setActivePinia(createPinia());
});
afterEach(() => {
  vi.useRealTimers();
});

const change = (repo: string, extra: Partial<RepoChanged> = {}): RepoChanged => ({
  repo,
  kinds: ['status'],
  paths: ['a.txt'],
  indexPaths: null,
  conflictsChanged: false,
  ...extra,
});

describe('the change throttle', () => {
  it('applies the first change at once and the next two merged, a period after the first', () => {
    vi.useFakeTimers();
    const applied: RepoChanged[] = [];
    const throttle = new RepoChangeThrottle(1000, (c) => applied.push(c));
    throttle.push(change('/r', { paths: ['a.txt'] }));
    vi.advanceTimersByTime(100);
    throttle.push(change('/r', { paths: ['b.txt'] }));
    vi.advanceTimersByTime(200);
    throttle.push(change('/r', { kinds: ['refs'], paths: [] }));
    throttle.push(change('/other'));
    expect(applied.map((c) => c.repo)).toEqual(['/r', '/other']);
    vi.advanceTimersByTime(699);
    expect(applied).toHaveLength(2);
    vi.advanceTimersByTime(1);
    expect(applied[2]).toEqual({ repo: '/r', kinds: ['status', 'refs'], paths: ['b.txt'], indexPaths: [], conflictsChanged: false });
  });

  it('forgets waiting changes when cleared', () => {
    vi.useFakeTimers();
    const applied: RepoChanged[] = [];
    const throttle = new RepoChangeThrottle(1000, (c) => applied.push(c));
    throttle.push(change('/r'));
    throttle.push(change('/r'));
    throttle.clear();
    vi.advanceTimersByTime(5000);
    throttle.push(change('/r'));
    expect(applied).toHaveLength(2);
  });

  it.each([
    ['whole status wins over named paths', change('/r', { paths: [] }), change('/r', { paths: ['x'] }), { paths: [], indexPaths: [] }],
    ['named paths join', change('/r', { paths: ['x'] }), change('/r', { paths: ['y', 'x'] }), { paths: ['x', 'y'], indexPaths: [] }],
    [
      'the whole index wins',
      change('/r', { kinds: ['index'], paths: [], indexPaths: null }),
      change('/r', { kinds: ['index'], paths: [], indexPaths: ['i'] }),
      { paths: [], indexPaths: null },
    ],
    [
      'index paths join',
      change('/r', { kinds: ['index'], paths: [], indexPaths: ['i'] }),
      change('/r', { kinds: ['index'], paths: [], indexPaths: ['j'] }),
      { paths: [], indexPaths: ['i', 'j'] },
    ],
  ])('merges: %s', (_, a, b, expected) => {
    const merged = mergeRepoChanges(a, b);
    expect({ paths: merged.paths, indexPaths: merged.indexPaths }).toEqual(expected);
  });
});

describe('branch groups', () => {
  it('ranks branches by count, then by name, and gives lanes from 1', () => {
    const branches = ['b', 'b', 'b', 'a', 'a', 'a', 'c', 'c', 'e', 'd', null];
    expect(branchGroups(branches)).toEqual([
      { branch: 'a', count: 3, lane: 1 },
      { branch: 'b', count: 3, lane: 2 },
      { branch: 'c', count: 2, lane: 3 },
      { branch: 'd', count: 1, lane: 4 },
      { branch: 'e', count: 1, lane: 5 },
    ]);
  });
});

describe('bulk jobs', () => {
  const entry = (path: string) => ({ path, name: path, branch: 'main', upstream: null, ahead: 0, behind: 0 });
  const family = (path: string) => (path.startsWith('/main') ? '/main' : path);

  it.each([
    [
      'the main repository fetches for its worktrees',
      ['/main-wt1', '/main', '/main-wt2'],
      [{ path: '/main', riders: ['/main-wt1', '/main-wt2'] }],
    ],
    [
      'two worktrees alone: the first fetches, the second rides',
      ['/main-wt1', '/main-wt2'],
      [{ path: '/main-wt1', riders: ['/main-wt2'] }],
    ],
    [
      'separate families fetch apart',
      ['/a', '/b'],
      [
        { path: '/a', riders: [] },
        { path: '/b', riders: [] },
      ],
    ],
  ])('fetch: %s', (_, paths, expected) => {
    const jobs = buildJobs('fetch', paths.map(entry), family);
    expect(jobs.map(({ path, riders }) => ({ path, riders }))).toEqual(expected);
  });

  it('gives every entry a job of its own for the other kinds', () => {
    expect(buildJobs('pull', ['/main', '/main-wt1'].map(entry), family).map((job) => [job.path, job.family])).toEqual([
      ['/main', '/main'],
      ['/main-wt1', '/main'],
    ]);
  });

  it.each([
    ['Receiving objects:  45% (45/100)', 45],
    ['Resolving deltas:  12% (1/8), then 100% (8/8)', 100],
    ['remote: Counting objects: 999%', 100],
    ['From ../remote', null],
  ])('reads the percentage of %s', (line, percent) => {
    expect(progressPercent(line)).toBe(percent);
  });
});

// ---- stores over a project ------------------------------------------------------

const project = (paths: string[]): Project => ({
  id: 1,
  name: 'Many',
  kind: 'list',
  folder: null,
  members: paths.map((path) => ({ path, origin: 'hand' as const })),
  pinned: false,
  openedAt: null,
  lastRepository: null,
  createdAt: 0,
  updatedAt: 0,
});

async function showProject(entries: RepoEntry[]) {
  installFakeStorePlugin(shell, { activeProject: 1, layoutMode: 'overview' });
  await startSettings(useSettingsStore());
  const repoIndex = useRepoIndexStore();
  repoIndex.entries = entries;
  repoIndex.loaded = true;
  const projects = useProjectsStore();
  projects.projects = [project(entries.map((entry) => entry.path))];
  projects.loaded = true;
  const folder = useProjectFolderStore();
  folder.show();
  await flushPromises();
  return { repoIndex, projects, folder, overview: useProjectOverviewStore() };
}

/** Answers each call of a command later, by hand. */
function deferred(cmd: string) {
  const waiting: { args: Record<string, unknown>; resolve: (value: unknown) => void; reject: (reason: unknown) => void }[] = [];
  shell.on(cmd, (args) => new Promise((resolve, reject) => waiting.push({ args, resolve, reject })));
  return waiting;
}

function quietMembers() {
  shell.on('watch_folder', () => []);
  shell.on('unwatch_folder', () => null);
  shell.on('close_repository', () => true);
  shell.on('diff', () => null);
  shell.on('cancel_operation', () => true);
}

/** Summary answers land in the rows once a frame. */
async function answersLanded() {
  await flushPromises();
  await new Promise((resolve) => requestAnimationFrame(resolve));
  await flushPromises();
}

// Answers still waiting for their frame would land after the test, while the
// next one runs over the same fake shell.
const landAnswers = () => useProjectOverviewStore().stop();

describe('the overview', () => {
  afterEach(landAnswers);

  it('reads at most four summaries at once under one reading operation of all ten', async () => {
    quietMembers();
    const reads = deferred('refresh_repository');
    const paths = Array.from({ length: 10 }, (_, at) => `/r${at}`);
    const { overview } = await showProject(paths.map((path) => repoEntry(path)));
    overview.readNew();
    await flushPromises();
    expect(reads).toHaveLength(4);
    const operation = useOperationsStore().operations.find((entry) => entry.label === 'readingRepositories');
    expect([operation?.total, operation?.params?.n, operation?.background]).toEqual([10, '10', true]);
    let answered = 0;
    while (answered < reads.length) {
      const call = reads[answered]!;
      call.resolve(repoEntry(call.args.path as string, { dirty: true }));
      answered += 1;
      await flushPromises();
      const running = reads.length - answered;
      expect(running).toBeLessThanOrEqual(4);
    }
    expect(reads).toHaveLength(10);
    expect(overview.readsLeft).toBe(0);
    expect(useOperationsStore().operations.some((entry) => entry.label === 'readingRepositories')).toBe(false);
  });

  it('lands the answers that come back within one frame in one change of the index', async () => {
    quietMembers();
    const reads = deferred('refresh_repository');
    const paths = ['/a', '/b', '/c', '/d'];
    const { repoIndex, overview } = await showProject(paths.map((path) => repoEntry(path)));
    overview.readNew();
    await flushPromises();
    const changes: number[] = [];
    const stop = watch(
      () => repoIndex.entries,
      (entries) => changes.push(entries.filter((entry) => entry.summary.dirty).length),
      { flush: 'sync' },
    );
    for (const call of reads) call.resolve(repoEntry(call.args.path as string, { dirty: true }));
    await answersLanded();
    stop();
    expect(changes).toEqual([4]);
    expect(overview.rows.map((row) => row.dirty)).toEqual([true, true, true, true]);
    expect(overview.readsLeft).toBe(0);
  });

  it('keeps a failed read on its row, and not a vanished folder, which reads as missing', async () => {
    quietMembers();
    shell.on('refresh_repository', (args) => {
      if (args.path === '/broken') throw { code: 'git.cli_failed', message: 'bad object', detail: 'fatal: bad object HEAD' };
      if (args.path === '/gone') throw { code: 'repo.not_found', message: 'gone' };
      return repoEntry(args.path as string);
    });
    const { overview } = await showProject([repoEntry('/ok'), repoEntry('/broken'), repoEntry('/gone')]);
    overview.readNew();
    await answersLanded();
    const byPath = new Map(overview.rows.map((row) => [row.path, row]));
    expect(byPath.get('/broken')!.error?.detail).toBe('fatal: bad object HEAD');
    expect([byPath.get('/gone')!.missing, byPath.get('/gone')!.error]).toEqual([true, null]);
  });

  it('selects all, then clears; the targets are the selection or every row', async () => {
    quietMembers();
    shell.on('refresh_repository', (args) => repoEntry(args.path as string));
    const { overview } = await showProject([repoEntry('/a'), repoEntry('/b')]);
    overview.toggle('/b');
    expect(overview.targets.map((row) => row.path)).toEqual(['/b']);
    overview.selectAll();
    expect(overview.selection.size).toBe(2);
    overview.selectAll();
    expect([overview.selection.size, overview.targets.length]).toEqual([0, 2]);
  });
});

describe('a bulk run', () => {
  const streams: { repo: string; channel: FakeChannel; request?: unknown; batch: boolean }[] = [];
  afterEach(landAnswers);
  beforeEach(() => {
    streams.length = 0;
    quietMembers();
    shell.on('refresh_repository', (args) => repoEntry(args.path as string));
    for (const cmd of ['fetch', 'pull', 'push']) {
      shell.on(cmd, (args) => {
        streams.push({ repo: args.repo as string, channel: shell.channelOf(cmd), request: args.request, batch: args.batch as boolean });
        return null;
      });
    }
  });
  const finish = (at: number, data?: unknown) => {
    if (data) streams[at]!.channel.send({ kind: 'page', seq: 0, data });
    streams[at]!.channel.send({ kind: 'done' });
  };
  const fail = (at: number, message: string) =>
    streams[at]!.channel.send({ kind: 'error', error: { code: 'git.cli_failed', message, detail: message } });
  const stateOf = (path: string) => useProjectBulkStore().states.get(path);

  const upstream = { name: 'origin/main', remote: 'origin', branch: 'main', pushRemote: 'origin' };
  const six = Array.from({ length: 6 }, (_, at) => repoEntry(`/r${at}`, { upstream, ahead: 0, behind: 1 }));

  it('runs four pulls at once and starts the fifth when one ends', async () => {
    await showProject(six);
    const bulk = useProjectBulkStore();
    bulk.ask('pull');
    bulk.confirm();
    await flushPromises();
    expect(streams.map((s) => s.repo)).toEqual(['/r0', '/r1', '/r2', '/r3']);
    expect(streams[0]!.request).toEqual({ remote: null, branch: null, rebase: false, ffOnly: true });
    expect(streams[0]!.batch).toBe(true);
    finish(1, { kind: 'outcome', outcome: { kind: 'up-to-date', hash: null, conflicts: [] } });
    await flushPromises();
    expect(streams.map((s) => s.repo)).toEqual(['/r0', '/r1', '/r2', '/r3', '/r4']);
    expect(stateOf('/r1')).toEqual({ state: 'done', outcome: 'up-to-date' });
    expect(stateOf('/r5')).toEqual({ state: 'queued' });
  });

  it('never runs two jobs of one family together', async () => {
    const main = repoEntry('/main', { upstream, behind: 1 });
    const worktree = repoEntry('/main-wt', { upstream, behind: 1 }, { kind: 'worktree', parentPath: '/main' });
    await showProject([main, worktree]);
    const bulk = useProjectBulkStore();
    bulk.ask('pull');
    bulk.confirm();
    await flushPromises();
    expect(streams.map((s) => s.repo)).toEqual(['/main']);
    finish(0, { kind: 'outcome', outcome: { kind: 'fast-forward', hash: 'h', conflicts: [] } });
    await flushPromises();
    expect(streams.map((s) => s.repo)).toEqual(['/main', '/main-wt']);
  });

  it('fetches once per family and shows the riders as fetched with the main repository', async () => {
    const main = repoEntry('/main');
    const worktrees = ['/main-a', '/main-b'].map((path) =>
      repoEntry(path, {}, { kind: 'worktree', parentPath: '/main', name: path.slice(1) }),
    );
    await showProject([main, ...worktrees]);
    useProjectBulkStore().ask('fetch');
    await flushPromises();
    expect(streams.map((s) => s.repo)).toEqual(['/main']);
    finish(0, { kind: 'result', summary: ['   abc..def  main       -> origin/main'] });
    await flushPromises();
    expect(stateOf('/main')).toEqual({ state: 'done', outcome: 'fetched' });
    expect(stateOf('/main-a')).toEqual({ state: 'done', outcome: 'fetched-with', with: 'main' });
    expect(useProjectBulkStore().summary).toEqual({ done: 3, upToDate: 0, failed: 0, skipped: 0, stopped: 0 });
  });

  it('stops: queued jobs at once, running streams when cancelled', async () => {
    await showProject(six.slice(0, 5));
    const bulk = useProjectBulkStore();
    bulk.ask('fetch');
    await flushPromises();
    expect(streams).toHaveLength(4);
    bulk.stop();
    expect(stateOf('/r4')).toEqual({ state: 'stopped' });
    await flushPromises();
    expect(bulk.running).toBe(false);
    expect(bulk.summary.stopped).toBe(5);
    expect(shell.callsOf('cancel_operation')).toHaveLength(4);
  });

  it('refuses a new plan while a run goes on, and keeps the running states', async () => {
    await showProject(six.slice(0, 2));
    const bulk = useProjectBulkStore();
    bulk.ask('fetch');
    await flushPromises();
    bulk.ask('fetch');
    bulk.ask('pull');
    await flushPromises();
    expect(streams).toHaveLength(2);
    expect([stateOf('/r0')?.state, bulk.plan, bulk.kind]).toEqual(['running', null, 'fetch']);
    expect(useToastsStore().toasts.map((toast) => [toast.kind, toast.key])).toEqual([
      ['info', 'project.bulk.busy'],
      ['info', 'project.bulk.busy'],
    ]);
  });

  it('retries sign-in failures with prompts, one at a time, after the batch retries', async () => {
    await showProject(six.slice(0, 3));
    const bulk = useProjectBulkStore();
    bulk.ask('fetch');
    await flushPromises();
    fail(0, 'fatal: Authentication failed for https://example.invalid/r0');
    fail(1, 'fatal: could not read Username for https://example.invalid: terminal prompts disabled');
    fail(2, 'fatal: unable to access https://example.invalid/: Could not resolve host: example.invalid');
    await flushPromises();
    expect(bulk.failedPaths).toHaveLength(3);
    expect([stateOf('/r0'), stateOf('/r2')].map((s) => s?.state === 'failed' && s.reason)).toEqual(['sign-in', 'network']);
    streams.length = 0;
    bulk.retryFailed();
    await flushPromises();
    expect(streams.map((s) => [s.repo, s.batch])).toEqual([
      ['/r2', true],
      ['/r0', false],
    ]);
    finish(1);
    await flushPromises();
    expect(streams.map((s) => [s.repo, s.batch])).toEqual([
      ['/r2', true],
      ['/r0', false],
      ['/r1', false],
    ]);
  });

  it('reads a push whose summary says everything is up to date as up to date', async () => {
    await showProject([repoEntry('/p', { upstream, ahead: 2, behind: 0 })]);
    const bulk = useProjectBulkStore();
    bulk.ask('push');
    bulk.confirm();
    await flushPromises();
    expect(streams[0]!.request).toMatchObject({ remote: 'origin', branch: 'main', setUpstream: false, forceWithLease: false });
    finish(0, { kind: 'result', summary: ['Everything up-to-date'] });
    await flushPromises();
    expect(bulk.summary.upToDate).toBe(1);
  });

  it('switch: typing a branch some rows are on skips them as already on it', async () => {
    await showProject([repoEntry('/a', { currentBranch: 'main' }), repoEntry('/b', { currentBranch: 'dev' })]);
    const bulk = useProjectBulkStore();
    bulk.ask('switch');
    expect(bulk.plan?.acting).toHaveLength(2);
    bulk.recheck(' dev ');
    expect(bulk.plan?.skipped.map((entry) => [entry.path, entry.reason])).toEqual([['/b', 'same-branch']]);
  });
});
