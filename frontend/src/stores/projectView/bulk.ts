// The store `projectBulk`: one git operation over the overview's target rows, planned
// first, run at most four jobs at once and never two of one repository family
// (a main repository and its linked worktrees share one object store).
import { defineStore } from 'pinia';
import { computed, ref, shallowRef } from 'vue';
import {
  branchCreate,
  classifyGitFailure,
  fetch,
  makeOperationId,
  planBulk,
  pull,
  push,
  switchTo,
  toAppError,
  type BulkEntry,
  type BulkKind,
  type BulkPlan,
  type GitFailureReason,
  type SkipReason,
  type StreamHandle,
} from '../../client';
import { samePath } from '../../helpers';
import type { SyncPage } from '../../schemas';
import { useOperationsStore } from '../operations';
import { useRepoStore } from '../repo';
import { useToastsStore } from '../toasts';
import { useProjectFolderStore } from './folder';
import { useProjectOverviewStore } from './overview';

/** At most this many jobs run at once. */
export const BULK_JOBS = 4;
/** The one key every prompting job shares; no path can equal it. */
const PROMPTING_KEY = '\0sign-in';

export type DoneOutcome = 'fetched' | 'up-to-date' | 'fast-forward' | 'pushed' | 'switched' | 'created' | 'fetched-with';

export type RunState =
  | { state: 'queued' }
  | { state: 'running'; progress: number | null }
  | { state: 'done'; outcome: DoneOutcome; with?: string }
  | { state: 'skipped'; reason: SkipReason; operation?: string; remote?: string }
  | { state: 'failed'; reason: GitFailureReason; message: string; output: string }
  | { state: 'stopped' };

interface Job {
  path: string;
  family: string;
  prompts: boolean;
  riders: string[];
}

type JobResult = Exclude<RunState, { state: 'queued' | 'running' | 'skipped' }>;

/** The last percentage of a progress line (capped at 100), or null when it has none. */
export function progressPercent(line: string): number | null {
  const found = [...line.matchAll(/(\d{1,3})%/g)].at(-1);
  return found ? Math.min(100, Number(found[1])) : null;
}

/** Fetch jobs: one per family; a family's main repository runs it when it is among the entries. */
export function buildJobs(kind: BulkKind, entries: readonly BulkEntry[], familyOf: (path: string) => string, prompts = false): Job[] {
  if (kind !== 'fetch') return entries.map((entry) => ({ path: entry.path, family: familyOf(entry.path), prompts, riders: [] }));
  const jobs = new Map<string, Job>();
  for (const entry of entries) {
    const family = familyOf(entry.path);
    const job = jobs.get(family);
    if (!job) jobs.set(family, { path: entry.path, family, prompts, riders: [] });
    else if (entry.path === family) {
      job.riders.push(job.path);
      job.path = entry.path;
    } else job.riders.push(entry.path);
  }
  return [...jobs.values()];
}

export const useProjectBulkStore = defineStore('projectBulk', () => {
  const overview = useProjectOverviewStore();
  const folder = useProjectFolderStore();
  const operations = useOperationsStore();
  const repo = useRepoStore();
  const toasts = useToastsStore();

  const plan = shallowRef<BulkPlan | null>(null);
  const kind = ref<BulkKind | null>(null);
  const branch = ref<string | null>(null);
  const states = shallowRef<ReadonlyMap<string, RunState>>(new Map());
  const running = ref(false);

  let queue: Job[] = [];
  const busy = new Set<string>();
  let runningJobs = 0;
  const streams = new Map<string, StreamHandle>();
  let runOp: string | null = null;

  const acting = computed(() => [...states.value].filter(([, state]) => state.state !== 'skipped'));
  const finishedCount = computed(() => acting.value.filter(([, state]) => state.state !== 'queued' && state.state !== 'running').length);
  const summary = computed(() => {
    const counts = { done: 0, upToDate: 0, failed: 0, skipped: 0, stopped: 0 };
    for (const state of states.value.values()) {
      if (state.state === 'done') counts[state.outcome === 'up-to-date' ? 'upToDate' : 'done'] += 1;
      else if (state.state === 'failed') counts.failed += 1;
      else if (state.state === 'skipped') counts.skipped += 1;
      else if (state.state === 'stopped') counts.stopped += 1;
    }
    return counts;
  });
  const failedPaths = computed(() => [...states.value].filter(([, state]) => state.state === 'failed').map(([path]) => path));

  const rowOf = (path: string) => overview.rows.find((row) => row.path === path);
  const familyOf = (path: string) => rowOf(path)?.mainPath ?? path;
  const nameOf = (path: string) => rowOf(path)?.name ?? path;

  function setStates(change: (next: Map<string, RunState>) => void): void {
    const next = new Map(states.value);
    change(next);
    states.value = next;
  }

  // ---- planning ---------------------------------------------------------------------

  function ask(wanted: BulkKind, name: string | null = null): void {
    // A second run would take over the states of the jobs still running.
    if (running.value) {
      toasts.push({ kind: 'info', key: 'project.bulk.busy' });
      return;
    }
    const rows = overview.targets;
    if (rows.length === 0) return;
    const made = planBulk(wanted, rows, name);
    if (wanted === 'fetch') start(made);
    else plan.value = made;
  }

  function recheck(text: string): void {
    const now = plan.value;
    if (!now) return;
    const name = text.trim();
    plan.value = planBulk(now.kind, overview.targets, name === '' ? null : name);
  }

  function cancelPlan(): void {
    plan.value = null;
  }

  function confirm(): void {
    const now = plan.value;
    if (!now || running.value) return;
    plan.value = null;
    start(now);
  }

  // ---- running ------------------------------------------------------------------------

  function start(made: BulkPlan): void {
    kind.value = made.kind;
    branch.value = made.branch;
    const next = new Map<string, RunState>();
    for (const entry of made.skipped) {
      next.set(entry.path, {
        state: 'skipped',
        reason: entry.reason ?? 'missing',
        ...(entry.operation !== undefined && { operation: entry.operation }),
        ...(entry.remote !== undefined && { remote: entry.remote }),
      });
    }
    for (const entry of made.acting) next.set(entry.path, { state: 'queued' });
    states.value = next;
    begin(buildJobs(made.kind, made.acting, familyOf));
  }

  function begin(jobs: Job[]): void {
    if (jobs.length === 0 || kind.value === null) return;
    queue = jobs;
    running.value = true;
    runOp = makeOperationId('bulk');
    operations.start(runOp, `bulk.${kind.value}`, acting.value.length, { params: progressParams() });
    reportProgress();
    schedule();
  }

  const progressParams = () => ({ done: String(finishedCount.value), total: String(acting.value.length) });

  function reportProgress(): void {
    if (runOp === null) return;
    operations.setParams(runOp, progressParams());
    operations.progress(runOp, finishedCount.value, acting.value.length);
  }

  const keyOf = (job: Job) => (job.prompts ? PROMPTING_KEY : job.family);

  function schedule(): void {
    while (running.value && runningJobs < BULK_JOBS) {
      const at = queue.findIndex((job) => !busy.has(keyOf(job)));
      if (at < 0) break;
      const [job] = queue.splice(at, 1);
      busy.add(keyOf(job!));
      runningJobs += 1;
      setStates((next) => next.set(job!.path, { state: 'running', progress: null }));
      void runJob(job!).then((result) => finishJob(job!, result));
    }
    if (running.value && runningJobs === 0 && queue.length === 0) endRun();
  }

  function finishJob(job: Job, result: JobResult): void {
    setStates((next) => {
      next.set(job.path, result);
      const riding: RunState = result.state === 'done' ? { state: 'done', outcome: 'fetched-with', with: nameOf(job.path) } : result;
      for (const rider of job.riders) next.set(rider, riding);
    });
    runningJobs -= 1;
    busy.delete(keyOf(job));
    streams.delete(job.path);
    for (const path of [job.path, ...job.riders]) {
      overview.refreshOne(path);
      if (kind.value === 'pull' || kind.value === 'switch') folder.reload(path);
      if (repo.root !== null && samePath(repo.root, path)) void repo.refreshRefs();
    }
    reportProgress();
    schedule();
  }

  function endRun(): void {
    running.value = false;
    if (runOp !== null) operations.finish(runOp);
    runOp = null;
  }

  function onProgress(path: string, line: string): void {
    const percent = progressPercent(line);
    const now = states.value.get(path);
    if (percent === null || now?.state !== 'running') return;
    setStates((next) => next.set(path, { state: 'running', progress: percent }));
  }

  async function runStream(
    job: Job,
    open: (onPage: (page: SyncPage) => void, opId: string) => StreamHandle,
    onPage: (page: SyncPage) => void,
  ) {
    const handle = open(
      (page) => {
        if (page.kind === 'progress') onProgress(job.path, page.line);
        else onPage(page);
      },
      makeOperationId(`bulk-${kind.value}`),
    );
    streams.set(job.path, handle);
    await handle.done;
  }

  async function runJob(job: Job): Promise<JobResult> {
    const batch = !job.prompts;
    const opId = () => makeOperationId(`bulk-${kind.value}`);
    try {
      switch (kind.value) {
        case 'fetch': {
          let fetched = false;
          await runStream(
            job,
            (onPage, id) => fetch(job.path, null, false, onPage, id, batch),
            (page) => {
              if (page.kind === 'result' && page.summary.some((line) => line.includes('->'))) fetched = true;
            },
          );
          return { state: 'done', outcome: fetched ? 'fetched' : 'up-to-date' };
        }
        case 'pull': {
          let outcome: string | null = null;
          const request = { remote: null, branch: null, rebase: false, ffOnly: true };
          await runStream(
            job,
            (onPage, id) => pull(job.path, request, onPage, id, batch),
            (page) => {
              if (page.kind === 'outcome') outcome = page.outcome.kind;
            },
          );
          return { state: 'done', outcome: outcome === 'up-to-date' ? 'up-to-date' : 'fast-forward' };
        }
        case 'push': {
          let upToDate = false;
          const row = rowOf(job.path);
          const request = {
            remote: row?.upstream?.remote ?? null,
            branch: row?.detached ? null : (row?.branch ?? null),
            tag: null,
            delete: false,
            setUpstream: false,
            forceWithLease: false,
          };
          await runStream(
            job,
            (onPage, id) => push(job.path, request, onPage, id, batch),
            (page) => {
              if (page.kind === 'result' && page.summary.some((line) => line.includes('Everything up-to-date'))) upToDate = true;
            },
          );
          return { state: 'done', outcome: upToDate ? 'up-to-date' : 'pushed' };
        }
        case 'switch':
          await switchTo(job.path, { kind: 'branch', name: branch.value! }, opId());
          return { state: 'done', outcome: 'switched', with: branch.value! };
        case 'create':
          await branchCreate(job.path, branch.value!, 'HEAD', true, false, opId());
          return { state: 'done', outcome: 'created', with: branch.value! };
        default:
          return { state: 'stopped' };
      }
    } catch (reason) {
      const error = toAppError(reason);
      if (error.code === 'op.cancelled') return { state: 'stopped' };
      return { state: 'failed', ...classifyGitFailure(error) };
    }
  }

  function stop(): void {
    const dropped = queue;
    queue = [];
    setStates((next) => {
      for (const job of dropped) for (const path of [job.path, ...job.riders]) next.set(path, { state: 'stopped' });
    });
    for (const handle of streams.values()) void handle.cancel();
    reportProgress();
    schedule();
  }

  function retryFailed(): void {
    if (running.value || kind.value === null || failedPaths.value.length === 0) return;
    const failed = failedPaths.value.map((path) => ({ path, reason: (states.value.get(path) as { reason: string }).reason }));
    setStates((next) => {
      for (const { path } of failed) next.set(path, { state: 'queued' });
    });
    const entry = (path: string): BulkEntry => ({ path, name: nameOf(path), branch: null, upstream: null, ahead: null, behind: null });
    const batch = failed.filter((item) => item.reason !== 'sign-in').map((item) => entry(item.path));
    const prompting = failed.filter((item) => item.reason === 'sign-in').map((item) => entry(item.path));
    begin([...buildJobs(kind.value, batch, familyOf), ...buildJobs(kind.value, prompting, familyOf, true)]);
  }

  function dismiss(): void {
    if (running.value) return;
    states.value = new Map();
    kind.value = null;
    branch.value = null;
  }

  return {
    plan,
    kind,
    branch,
    states,
    running,
    acting,
    finishedCount,
    summary,
    failedPaths,
    ask,
    recheck,
    cancelPlan,
    confirm,
    stop,
    retryFailed,
    dismiss,
  };
});
