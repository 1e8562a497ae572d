// The store `projectOverview`: one row per member of the shown project with its
// summary, read again four at a time, and the table's selection.
import { defineStore } from 'pinia';
import { computed, ref, shallowRef, watch } from 'vue';
import { AppError, makeOperationId, type BulkRow, type BulkUpstream } from '../../client';
import { sameItems } from '../../helpers';
import { followedIndex } from '../../model/rowPlace';
import type { RepoEntry } from '../../schemas';
import { useOperationsStore } from '../operations';
import { useProjectsStore, type MemberRow } from '../projects';
import { useRepoIndexStore } from '../repoIndex';
import { useProjectFolderStore } from './folder';
import { branchGroups } from './groups';

/** At most this many summaries are read at once. */
export const SUMMARY_READS = 4;
/** Answers land at the next frame, or after this long when no frame comes. */
const LAND_FALLBACK_MS = 100;

export interface OverviewRow extends BulkRow {
  worktree: boolean;
  nested: boolean;
  own: boolean;
  mainPath: string | null;
  upstream: BulkUpstream | null;
  changed?: number;
  operation: string | null;
  lastCommitAt: number | null;
  lastCommitSubject: string | null;
  fetchedAt: number | null;
  error: AppError | null;
}

function rowOf(member: MemberRow, changed: number | null, error: AppError | null): OverviewRow {
  const summary = member.entry?.summary ?? null;
  return {
    path: member.path,
    name: member.name,
    missing: member.missing,
    worktree: member.entry?.kind === 'worktree',
    nested: member.nested,
    own: member.origin === 'folder',
    mainPath: member.entry?.parentPath ?? null,
    branch: summary?.currentBranch ?? null,
    detached: summary?.detached ?? false,
    upstream: summary?.upstream ?? null,
    ahead: summary?.ahead ?? null,
    behind: summary?.behind ?? null,
    dirty: summary?.dirty ?? null,
    ...(changed !== null && { changed }),
    operation: summary?.operation ?? null,
    lastCommitAt: summary?.lastCommitAt ?? null,
    lastCommitSubject: summary?.lastCommitSubject ?? null,
    fetchedAt: summary?.fetchedAt ?? null,
    error,
  };
}

export const useProjectOverviewStore = defineStore('projectOverview', () => {
  const repoIndex = useRepoIndexStore();
  const projects = useProjectsStore();
  const folder = useProjectFolderStore();
  const operations = useOperationsStore();

  const selection = shallowRef<ReadonlySet<string>>(new Set());
  const focused = ref(-1);
  const errors = shallowRef<ReadonlyMap<string, AppError>>(new Map());

  // A row keeps its object while nothing it shows changed, so the table
  // draws again only the rows a read or a reload touched.
  let made = new Map<string, { key: readonly unknown[]; row: OverviewRow }>();
  const rows = computed<OverviewRow[]>(() => {
    const next = new Map<string, { key: readonly unknown[]; row: OverviewRow }>();
    const list = folder.listed.map((member) => {
      const changed = member.missing ? null : (folder.viewOf(member.path)?.counts?.changed ?? null);
      const error = errors.value.get(member.path) ?? null;
      const key = [member.entry, member.missing, member.name, member.nested, member.origin, changed, error];
      const before = made.get(member.path);
      const row = before && sameItems(before.key, key) ? before.row : rowOf(member, changed, error);
      next.set(member.path, { key, row });
      return row;
    });
    made = next;
    return list;
  });
  const groups = computed(() => branchGroups(rows.value.filter((row) => !row.missing).map((row) => (row.detached ? null : row.branch))));
  const lanes = computed(() => new Map(groups.value.map((group) => [group.branch, group.lane])));
  const targets = computed(() => (selection.value.size > 0 ? rows.value.filter((row) => selection.value.has(row.path)) : rows.value));
  const rowsKnown = computed(() => repoIndex.read && projects.loaded && projects.loadError === null && folder.project !== null);

  // ---- summary reads --------------------------------------------------------------

  const queued = ref<string[]>([]);
  const running = ref(0);
  // Answers that came back and wait for the next frame to land in the rows.
  const landing = ref<{ path: string; answer: RepoEntry | AppError }[]>([]);
  const readsLeft = computed(() => running.value + queued.value.length + landing.value.length);
  let reading = false;
  let read = new Set<string>();
  let operation: { opId: string; total: number; done: number } | null = null;
  let landTimers: { frame: number; timer: ReturnType<typeof setTimeout> } | null = null;

  function readNew(): void {
    if (!rowsKnown.value) return;
    reading = true;
    const waiting = new Set(queued.value);
    const fresh = rows.value.filter((row) => !row.missing && !read.has(row.path) && !waiting.has(row.path)).map((row) => row.path);
    if (fresh.length > 0) {
      if (operation === null) {
        operation = { opId: makeOperationId('reading'), total: fresh.length, done: 0 };
        operations.start(operation.opId, 'readingRepositories', fresh.length, { background: true, params: { n: String(fresh.length) } });
      } else {
        operation.total += fresh.length;
        operations.setParams(operation.opId, { n: String(operation.total) });
        operations.progress(operation.opId, operation.done, operation.total);
      }
      queued.value = [...queued.value, ...fresh];
    }
    pump();
  }

  function pump(): void {
    while (reading && running.value < SUMMARY_READS && queued.value.length > 0) {
      const [path, ...rest] = queued.value;
      queued.value = rest;
      read.add(path!);
      running.value += 1;
      void repoIndex.describe(path!).then((answer) => {
        running.value -= 1;
        landing.value = [...landing.value, { path: path!, answer }];
        landSoon();
        pump();
      });
    }
    if (readsLeft.value === 0) finishOperation();
  }

  // A frame's answers land together: the index, the member rows and the table
  // change once per frame instead of once per summary. A hidden window draws
  // no frames, so a timer lands them too.
  function landSoon(): void {
    if (landTimers) return;
    landTimers = { frame: requestAnimationFrame(land), timer: setTimeout(land, LAND_FALLBACK_MS) };
  }

  function land(): void {
    if (landTimers) {
      cancelAnimationFrame(landTimers.frame);
      clearTimeout(landTimers.timer);
      landTimers = null;
    }
    const answers = landing.value;
    if (answers.length === 0) return;
    landing.value = [];
    const entries: RepoEntry[] = [];
    const gone: string[] = [];
    const nextErrors = new Map(errors.value);
    for (const { path, answer } of answers) {
      if (answer instanceof AppError) {
        if (answer.code === 'repo.not_found') {
          gone.push(path);
          nextErrors.delete(path);
        } else nextErrors.set(path, answer);
      } else {
        entries.push(answer);
        nextErrors.delete(path);
      }
    }
    repoIndex.storeAll(entries);
    repoIndex.markMissing(gone);
    if (nextErrors.size !== errors.value.size || [...nextErrors].some(([path, error]) => errors.value.get(path) !== error))
      errors.value = nextErrors;
    for (let at = 0; at < answers.length; at += 1) advance();
    if (readsLeft.value === 0) finishOperation();
  }

  function advance(): void {
    if (!operation) return;
    operation.done = Math.min(operation.total, operation.done + 1);
    operations.progress(operation.opId, operation.done, operation.total);
  }

  function finishOperation(): void {
    if (!operation) return;
    operations.finish(operation.opId);
    operation = null;
  }

  function refreshOne(path: string): void {
    reading = true;
    queued.value = [path, ...queued.value.filter((other) => other !== path)];
    pump();
  }

  function refresh(): void {
    read = new Set();
    readNew();
  }

  function stop(): void {
    reading = false;
    read = new Set();
    queued.value = [];
    land();
    finishOperation();
  }

  // ---- selection ------------------------------------------------------------------

  function toggle(path: string): void {
    const next = new Set(selection.value);
    if (!next.delete(path)) next.add(path);
    selection.value = next;
  }

  function selectAll(): void {
    const all = rows.value.length > 0 && rows.value.every((row) => selection.value.has(row.path));
    selection.value = all ? new Set() : new Set(rows.value.map((row) => row.path));
  }

  function clearSelection(): void {
    if (selection.value.size > 0) selection.value = new Set();
  }

  watch(
    () => folder.source,
    () => {
      selection.value = new Set();
      errors.value = new Map();
      read = new Set();
      focused.value = -1;
    },
  );
  // The cursor row is followed by its member's path: a member added or removed
  // above it leaves it on its member, and when it goes, the row now at its place
  // takes it.
  let focusedPath: string | null = null;
  watch(focused, (at) => (focusedPath = rows.value[at]?.path ?? null), { flush: 'sync' });
  watch(rows, (list, before) => {
    const order = list.map((row) => row.path);
    const paths = new Set(order);
    if ([...selection.value].some((path) => !paths.has(path)))
      selection.value = new Set([...selection.value].filter((path) => paths.has(path)));
    focused.value = followedIndex(before?.map((row) => row.path) ?? [], order, focusedPath, focused.value);
    focusedPath = order[focused.value] ?? null;
  });

  return {
    rows,
    groups,
    lanes,
    selection,
    focused,
    targets,
    rowsKnown,
    readsLeft,
    readsRunning: running,
    readNew,
    refresh,
    refreshOne,
    stop,
    toggle,
    selectAll,
    clearSelection,
  };
});
