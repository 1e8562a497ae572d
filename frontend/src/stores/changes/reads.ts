// The reads of the two lists: a full read streamed in instalments, or a read of
// some paths merged into what is listed, one at a time per list through its
// scheduler. A generation drops the answers of a read superseded meanwhile;
// a load number tells the optimistic moves which read shows their write.
import { cancelOperation, defaultDiffOptions, diff, diffPaths, makeOperationId, toAppError, type StreamHandle } from '../../client';
import type { Arg } from '../../client/args';
import type { FileDiff } from '../../schemas';
import { batchDiffPages } from '../diffPages';
import { useOperationsStore } from '../operations';
import type { createListHunks } from './hunks';
import { sums, type ChangeLists } from './lists';
import {
  expandReloadPaths,
  isUnnameable,
  mergeReloadedFiles,
  RELOAD_PATH_LIMIT,
  renamePartnerPaths,
  ReloadScheduler,
  type ReloadRequest,
} from './reload';
import type { ListSelection } from './selection';
import { LISTS, type ListName } from './types';

export const listTargets: Record<ListName, Arg<'diff', 'target'>> = {
  unstaged: { kind: 'working-tree', base: 'index' },
  staged: { kind: 'index' },
};
/** The `operations` catalogue key the status bar shows while a list is read. */
export const readingLabel = 'readingChanges';

export interface ListReadsOptions {
  /** The repository shown now. */
  root: () => string | null;
  /** The repository the lists hold. */
  bound: () => string | null;
  lists: Pick<ChangeLists, 'loadedOf' | 'setLoaded' | 'confirmMoves'>;
  hunks: Pick<ReturnType<typeof createListHunks>, 'readAhead' | 'remember'>;
  selection: Pick<ListSelection, 'recheck' | 'anchored'>;
}

export type ListReads = ReturnType<typeof createListReads>;

export function createListReads(options: ListReadsOptions) {
  const operations = useOperationsStore();
  const { lists, hunks, selection } = options;

  // Per list: generation (drops superseded answers), load number (confirms moves), what runs.
  const reads = Object.fromEntries(
    LISTS.map((list) => [list, { generation: 0, loadNumber: 0, stream: null as StreamHandle | null, pathsOp: null as string | null }]),
  ) as Record<ListName, { generation: number; loadNumber: number; stream: StreamHandle | null; pathsOp: string | null }>;

  function cancel(list: ListName): void {
    const own = reads[list];
    own.generation++;
    own.stream?.cancel();
    own.stream = null;
    if (own.pathsOp !== null) {
      void cancelOperation(own.pathsOp).catch(() => undefined);
      own.pathsOp = null;
    }
  }

  async function fullReload(list: ListName): Promise<void> {
    const root = options.bound();
    if (root === null || root !== options.root()) return;
    cancel(list);
    const own = reads[list];
    const generation = own.generation;
    const loadNumber = ++own.loadNumber;
    const current = () => own.generation === generation;
    lists.setLoaded(list, { loading: true, error: undefined, totalFiles: 0 });
    const opId = makeOperationId(`changes-${list}`);
    operations.start(opId, readingLabel, undefined, { background: true });
    let files: FileDiff[] = [];
    let paged = false;
    // Instalments come back to back; one update per turn of the page, not one per instalment.
    const pages = batchDiffPages((batch, totals) => {
      if (!current()) return;
      const first = !paged;
      files = paged ? [...files, ...batch] : batch;
      paged = true;
      lists.setLoaded(list, { files, additions: totals.additions, deletions: totals.deletions, totalFiles: totals.totalFiles });
      if (first) hunks.readAhead(list);
    });
    const stream = diff(root, listTargets[list], (page) => pages.add(page), { ...defaultDiffOptions(), hunks: false }, opId);
    own.stream = stream;
    try {
      await stream.done.finally(() => pages.flush());
      if (current()) {
        lists.setLoaded(list, paged ? { loading: false } : { loading: false, files: [], additions: 0, deletions: 0 });
        lists.confirmMoves(list, loadNumber);
      }
    } catch (reason) {
      if (current()) lists.setLoaded(list, { loading: false, error: toAppError(reason) });
    } finally {
      operations.finish(opId);
      if (current()) {
        own.stream = null;
        selection.recheck();
      }
    }
  }

  async function diffOver(list: ListName, root: string, paths: string[]): Promise<FileDiff[] | null> {
    if (paths.length > RELOAD_PATH_LIMIT || paths.some(isUnnameable)) return null;
    const own = reads[list];
    const opId = makeOperationId(`changes-${list}`);
    own.pathsOp = opId;
    try {
      const answer = await diffPaths(root, listTargets[list], paths, defaultDiffOptions(), opId);
      return answer === null ? null : answer.files;
    } catch {
      return null;
    } finally {
      if (own.pathsOp === opId) own.pathsOp = null;
    }
  }

  async function pathsReload(list: ListName, paths: string[]): Promise<boolean> {
    const root = options.bound();
    if (root === null || root !== options.root()) return true;
    if (lists.loadedOf(list).error) return false;
    const own = reads[list];
    const generation = own.generation;
    const loadNumber = ++own.loadNumber;
    const stale = () => own.generation !== generation || options.root() !== root;

    let diffed = expandReloadPaths(lists.loadedOf(list).files, paths);
    let fresh = await diffOver(list, root, diffed);
    if (stale()) return true;
    if (fresh === null) return false;
    if (list === 'staged') {
      const partners = renamePartnerPaths(lists.loadedOf(list).files, diffed, fresh);
      if (partners.length > 0) {
        diffed = [...new Set([...diffed, ...partners])];
        fresh = await diffOver(list, root, diffed);
        if (stale()) return true;
        if (fresh === null) return false;
      }
    }
    hunks.remember(list, fresh);
    const files = mergeReloadedFiles(lists.loadedOf(list).files, diffed, fresh);
    lists.setLoaded(list, { files, ...sums(files) });
    lists.confirmMoves(list, loadNumber);
    if (!selection.anchored()) selection.recheck();
    return true;
  }

  const schedulers: Record<ListName, ReloadScheduler> = {
    unstaged: new ReloadScheduler({ full: () => fullReload('unstaged'), paths: (paths) => pathsReload('unstaged', paths) }),
    staged: new ReloadScheduler({ full: () => fullReload('staged'), paths: (paths) => pathsReload('staged', paths) }),
  };

  function request(list: ListName, reload: ReloadRequest): void {
    schedulers[list].request(reload);
  }

  /** Writes run: the reloads they bring wait and then run once. */
  function hold(): void {
    for (const list of LISTS) schedulers[list].hold();
  }

  function resume(): void {
    for (const list of LISTS) schedulers[list].resume();
  }

  /** The reloads running now have ended (they may have scheduled more). */
  const settled = () => Promise.all(LISTS.map((list) => schedulers[list].settled()));

  const busy = () => LISTS.some((list) => schedulers[list].busy);

  /** The number the list's next read will carry. */
  const nextLoadNumber = (list: ListName) => reads[list].loadNumber + 1;

  function clear(): void {
    for (const list of LISTS) {
      cancel(list);
      schedulers[list].clear();
    }
  }

  return { request, hold, resume, settled, busy, nextLoadNumber, clear };
}
