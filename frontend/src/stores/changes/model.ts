// The changes of one repository: the unstaged and staged lists, the selected
// file, the queue of writes that run one at a time with their optimistic
// moves, and the commit (its draft and context live in draft.ts).
import { computed, markRaw, ref, shallowRef, watch } from 'vue';
import {
  applySelection as applySelectionCall,
  cancelOperation,
  commit as commitCall,
  defaultDiffOptions,
  diff,
  diffPaths,
  discardPaths,
  makeOperationId,
  stagePaths,
  toAppError,
  unstagePaths,
  type AppError,
  type StreamHandle,
} from '../../client';
import type { Arg } from '../../client/args';
import { armRowMotion } from '../rowMotion';
import type { FileDiff, RepoChanged } from '../../schemas';
import { batchDiffPages } from '../diffPages';
import { useOperationsStore } from '../operations';
import { runOperation } from '../runOperation';
import { buildPatchSelection, emptyDraft, joinMessage } from './message';
import {
  classifyRepoChange,
  comparePaths,
  expandReloadPaths,
  isUnnameable,
  mergeReloadedFiles,
  namesOf,
  RELOAD_PATH_LIMIT,
  reloadOf,
  renamePartnerPaths,
  ReloadScheduler,
  type ReloadRequest,
} from './reload';
import { createCommitDraft } from './draft';
import { createListHunks } from './hunks';
import type { ListName, Selection } from './types';

export type WriteKind = 'stage' | 'unstage' | 'discard' | 'commit';
export type SelectionTarget = 'stage' | 'unstage' | 'discard';

export interface ChangeListState {
  files: readonly FileDiff[];
  additions: number;
  deletions: number;
  loading: boolean;
  /** Files of the full read in flight, known from its first page before the rest arrives. */
  totalFiles: number;
  error?: AppError;
}

interface OptimisticMove {
  removes: Record<ListName, Set<string>>;
  adds: Record<ListName, FileDiff[]>;
  confirmAt: Record<ListName, number | null> | null;
}

interface WriteRequest {
  kind: WriteKind;
  files: number;
  path: string | null;
  root: string;
  reload: Record<ListName, ReloadRequest>;
  run: (root: string) => Promise<unknown>;
  move: OptimisticMove | null;
  settle: (done: boolean) => void;
}

export interface ChangesModelOptions {
  root: () => string | null;
  onCommitted?: (hash: string) => void;
}

const LISTS: readonly ListName[] = ['unstaged', 'staged'];
const targets: Record<ListName, Arg<'diff', 'target'>> = {
  unstaged: { kind: 'working-tree', base: 'index' },
  staged: { kind: 'index' },
};
/** The `operations` catalogue keys the status bar shows while a write runs. */
export const writeLabels: Record<WriteKind, string> = {
  stage: 'staging',
  unstage: 'unstaging',
  discard: 'discarding',
  commit: 'committing',
};
export const readingLabel = 'readingChanges';
const movable = new Set(['added', 'modified', 'deleted', 'renamed', 'copied']);
const carried = new Set(['added', 'modified', 'deleted']);

const emptyList = (): ChangeListState => ({ files: [], additions: 0, deletions: 0, loading: false, totalFiles: 0 });
// The files a full read has still to deliver: counted before they arrive.
const pendingOf = (state: ChangeListState) => (state.loading ? Math.max(0, state.totalFiles - state.files.length) : 0);
const sums = (files: readonly FileDiff[]) => ({
  additions: files.reduce((total, file) => total + file.additions, 0),
  deletions: files.reduce((total, file) => total + file.deletions, 0),
});

export function createChangesModel(options: ChangesModelOptions) {
  const operations = useOperationsStore();

  const bound = ref<string | null>(null);
  const loaded = ref(false);
  const loadedLists = {
    unstaged: shallowRef<ChangeListState>(emptyList()),
    staged: shallowRef<ChangeListState>(emptyList()),
  };
  const moves = shallowRef<readonly OptimisticMove[]>([]);
  const selected = shallowRef<Selection | null>(null);
  const busy = ref<string | null>(null);
  const actionError = shallowRef<AppError | null>(null);
  const failed = shallowRef<{ kind: WriteKind; files: number; path: string | null } | null>(null);
  const lastCommit = ref<string | null>(null);
  const queue = shallowRef<readonly WriteRequest[]>([]);
  const runningWrite = shallowRef<WriteRequest | null>(null);
  const commitDraft = createCommitDraft(() => options.root(), actionError);
  const { context, draft, setMessage, setDraft, loadContext } = commitDraft;
  let anchor: { list: ListName; index: number } | null = null;
  let draining = false;

  // Per list: generation (drops superseded answers), load number (confirms moves), what runs.
  const lists = Object.fromEntries(
    LISTS.map((list) => [list, { generation: 0, loadNumber: 0, stream: null as StreamHandle | null, pathsOp: null as string | null }]),
  ) as Record<ListName, { generation: number; loadNumber: number; stream: StreamHandle | null; pathsOp: string | null }>;

  // ---- shown lists ------------------------------------------------------------

  function shownOf(list: ListName): ChangeListState {
    const base = loadedLists[list].value;
    let files = base.files;
    let changed = false;
    for (const move of moves.value) {
      const removes = move.removes[list];
      if (removes.size > 0) {
        const kept = files.filter((file) => !removes.has(file.path));
        if (kept.length !== files.length) {
          files = kept;
          changed = true;
        }
      }
      const shownPaths = new Set(files.map((file) => file.path));
      const adds = move.adds[list].filter((file) => !shownPaths.has(file.path));
      if (adds.length > 0) {
        files = [...files, ...adds].sort((a, b) => comparePaths(a.path, b.path));
        changed = true;
      }
    }
    // Read through the store's proxy, each of tens of thousands of records would
    // be wrapped and tracked on every pass; they are replaced, never changed in place.
    const state = { ...base, files: markRaw(files), loading: base.loading && files.length > 0 };
    return changed ? { ...state, ...sums(files) } : state;
  }
  const unstaged = computed(() => shownOf('unstaged'));
  const staged = computed(() => shownOf('staged'));
  const shown = (list: ListName) => (list === 'unstaged' ? unstaged.value : staged.value);

  const unstagedCount = computed(() => unstaged.value.files.length + pendingOf(loadedLists.unstaged.value));
  const stagedCount = computed(() => staged.value.files.length + pendingOf(loadedLists.staged.value));
  /** A list whose full read has delivered only some of its files: acting on all of them must wait. */
  const partial = (list: ListName) => pendingOf(loadedLists[list].value) > 0;
  const loading = computed(() => loadedLists.unstaged.value.loading || loadedLists.staged.value.loading);
  const error = computed(() => loadedLists.unstaged.value.error ?? loadedLists.staged.value.error ?? null);
  const isEmpty = computed(
    () => loaded.value && !loading.value && error.value === null && unstagedCount.value === 0 && stagedCount.value === 0,
  );
  const hunks = createListHunks({
    root: () => bound.value,
    targets,
    files: (list) => shown(list).files,
    selected: () => selected.value,
  });
  const writing = computed(() => runningWrite.value !== null || queue.value.length > 0);
  const blocking = computed(
    () => (runningWrite.value !== null && runningWrite.value.move === null) || queue.value.some((write) => write.move === null),
  );
  const canCommit = computed(() => {
    const now = draft.value;
    return (
      !blocking.value && now.subject.trim() !== '' && (stagedCount.value > 0 || now.amend) && !(now.amend && context.value?.unborn === true)
    );
  });

  const counts = ref<{ unstaged: number; staged: number; changed: number } | null>(null);
  watch(
    [unstaged, staged, loaded, error],
    () => {
      if (!loaded.value || error.value !== null) counts.value = null;
      else if (!loading.value) {
        const paths = new Set([...unstaged.value.files, ...staged.value.files].map((file) => file.path));
        counts.value = { unstaged: unstagedCount.value, staged: stagedCount.value, changed: paths.size };
      }
    },
    { immediate: true },
  );

  // ---- selection --------------------------------------------------------------

  function anchorOf(): { list: ListName; index: number } | null {
    const at = selected.value;
    if (!at) return null;
    const index = shown(at.list).files.findIndex((file) => file.path === at.path);
    return { list: at.list, index: Math.max(0, index) };
  }

  function recheckSelection(force = false): void {
    if (!force && loading.value) return;
    const taken = anchor;
    anchor = null;
    const at = selected.value;
    if (at && shown(at.list).files.some((file) => file.path === at.path)) return;
    if (taken) {
      const files = shown(taken.list).files;
      if (files.length > 0) {
        selected.value = { list: taken.list, path: files[Math.min(taken.index, files.length - 1)]!.path };
        return;
      }
    }
    const first = unstaged.value.files[0] ?? null;
    if (first) selected.value = { list: 'unstaged', path: first.path };
    else if (staged.value.files[0]) selected.value = { list: 'staged', path: staged.value.files[0].path };
    else selected.value = null;
  }

  function select(list: ListName, path: string): void {
    selected.value = { list, path };
  }

  // ---- reloads ----------------------------------------------------------------

  function confirmMoves(list: ListName, loadNumber: number): void {
    let dropped = false;
    const kept: OptimisticMove[] = [];
    for (const move of moves.value) {
      const at = move.confirmAt;
      if (at && at[list] !== null && loadNumber >= at[list]!) at[list] = null;
      if (at && at.unstaged === null && at.staged === null) dropped = true;
      else kept.push(move);
    }
    if (dropped) moves.value = kept;
  }

  function cancelReload(list: ListName): void {
    const own = lists[list];
    own.generation++;
    own.stream?.cancel();
    own.stream = null;
    if (own.pathsOp !== null) {
      void cancelOperation(own.pathsOp).catch(() => undefined);
      own.pathsOp = null;
    }
  }

  function setLoaded(list: ListName, patch: Partial<ChangeListState>): void {
    // An unmerged path is a conflict, shown in the conflicts and the unstaged
    // list; git lists it as staged nowhere, and unstaging it means nothing.
    if (list === 'staged' && patch.files?.some((file) => file.status === 'unmerged')) {
      patch = { ...patch, files: patch.files.filter((file) => file.status !== 'unmerged') };
    }
    loadedLists[list].value = { ...loadedLists[list].value, ...patch };
  }

  async function fullReload(list: ListName): Promise<void> {
    const root = bound.value;
    if (root === null || root !== options.root()) return;
    cancelReload(list);
    const own = lists[list];
    const generation = own.generation;
    const loadNumber = ++own.loadNumber;
    const current = () => own.generation === generation;
    setLoaded(list, { loading: true, error: undefined, totalFiles: 0 });
    const opId = makeOperationId(`changes-${list}`);
    operations.start(opId, readingLabel, undefined, { background: true });
    let files: FileDiff[] = [];
    let paged = false;
    // Pages come back to back; one update per turn of the page, not one per page.
    const pages = batchDiffPages((batch, totals) => {
      if (!current()) return;
      const first = !paged;
      files = paged ? [...files, ...batch] : batch;
      paged = true;
      setLoaded(list, { files, additions: totals.additions, deletions: totals.deletions, totalFiles: totals.totalFiles });
      if (first) hunks.readAhead(list);
    });
    const stream = diff(root, targets[list], (page) => pages.add(page), { ...defaultDiffOptions(), hunks: false }, opId);
    own.stream = stream;
    try {
      await stream.done.finally(() => pages.flush());
      if (current()) {
        setLoaded(list, paged ? { loading: false } : { loading: false, files: [], additions: 0, deletions: 0 });
        confirmMoves(list, loadNumber);
      }
    } catch (reason) {
      if (current()) setLoaded(list, { loading: false, error: toAppError(reason) });
    } finally {
      operations.finish(opId);
      if (current()) {
        own.stream = null;
        recheckSelection();
      }
    }
  }

  async function diffOver(list: ListName, root: string, paths: string[]): Promise<FileDiff[] | null> {
    if (paths.length > RELOAD_PATH_LIMIT || paths.some(isUnnameable)) return null;
    const own = lists[list];
    const opId = makeOperationId(`changes-${list}`);
    own.pathsOp = opId;
    try {
      const answer = await diffPaths(root, targets[list], paths, defaultDiffOptions(), opId);
      return answer === null ? null : answer.files;
    } catch {
      return null;
    } finally {
      if (own.pathsOp === opId) own.pathsOp = null;
    }
  }

  async function pathsReload(list: ListName, paths: string[]): Promise<boolean> {
    const root = bound.value;
    if (root === null || root !== options.root()) return true;
    if (loadedLists[list].value.error) return false;
    const own = lists[list];
    const generation = own.generation;
    const loadNumber = ++own.loadNumber;
    const stale = () => own.generation !== generation || options.root() !== root;

    let diffed = expandReloadPaths(loadedLists[list].value.files, paths);
    let fresh = await diffOver(list, root, diffed);
    if (stale()) return true;
    if (fresh === null) return false;
    if (list === 'staged') {
      const partners = renamePartnerPaths(loadedLists[list].value.files, diffed, fresh);
      if (partners.length > 0) {
        diffed = [...new Set([...diffed, ...partners])];
        fresh = await diffOver(list, root, diffed);
        if (stale()) return true;
        if (fresh === null) return false;
      }
    }
    hunks.remember(list, fresh);
    const files = mergeReloadedFiles(loadedLists[list].value.files, diffed, fresh);
    setLoaded(list, { files, ...sums(files) });
    confirmMoves(list, loadNumber);
    if (anchor === null) recheckSelection();
    return true;
  }

  const schedulers: Record<ListName, ReloadScheduler> = {
    unstaged: new ReloadScheduler({ full: () => fullReload('unstaged'), paths: (paths) => pathsReload('unstaged', paths) }),
    staged: new ReloadScheduler({ full: () => fullReload('staged'), paths: (paths) => pathsReload('staged', paths) }),
  };

  function requestReload(list: ListName, request: ReloadRequest): void {
    schedulers[list].request(request);
  }

  async function settled(): Promise<void> {
    for (;;) {
      await Promise.all(LISTS.map((list) => schedulers[list].settled()));
      if (!writing.value && !LISTS.some((list) => schedulers[list].busy)) return;
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
  }

  // ---- binding ----------------------------------------------------------------

  function clearLists(): void {
    for (const list of LISTS) {
      cancelReload(list);
      schedulers[list].clear();
      loadedLists[list].value = emptyList();
    }
    const dropped = queue.value;
    queue.value = [];
    for (const write of dropped) write.settle(false);
    moves.value = [];
    selected.value = null;
    anchor = null;
    loaded.value = false;
    hunks.reset();
  }

  function reset(): void {
    clearLists();
    commitDraft.reset();
    bound.value = null;
  }

  function load(): void {
    const root = options.root();
    if (root === null) {
      clearLists();
      return;
    }
    if (bound.value !== root) {
      reset();
      bound.value = root;
    }
    loaded.value = true;
    for (const list of LISTS) requestReload(list, { kind: 'full' });
  }

  function ensureLoaded(): void {
    const root = options.root();
    if (root !== null && bound.value === root && loaded.value && error.value === null) return;
    load();
  }

  const loadedFor = (root: string) => bound.value === root;

  // ---- writes -----------------------------------------------------------------

  function queueWrite(write: Omit<WriteRequest, 'root' | 'settle'>): Promise<boolean> {
    const root = options.root();
    if (root === null) return Promise.resolve(false);
    return new Promise<boolean>((resolve) => {
      if (write.move) {
        const before = anchorOf();
        moves.value = [...moves.value, write.move];
        armRowMotion('changes');
        anchor = before;
        recheckSelection(true);
      }
      queue.value = [...queue.value, { ...write, root, settle: resolve }];
      if (!draining) void drain();
    });
  }

  async function drain(): Promise<void> {
    draining = true;
    try {
      do {
        for (const list of LISTS) schedulers[list].hold();
        while (queue.value.length > 0) {
          const [write, ...rest] = queue.value;
          queue.value = rest;
          await runWrite(write!);
        }
        for (const list of LISTS) schedulers[list].resume();
        if (anchor !== null) {
          await Promise.all(LISTS.map((list) => schedulers[list].settled()));
          if (queue.value.length === 0 && runningWrite.value === null) recheckSelection();
        }
      } while (queue.value.length > 0);
    } finally {
      draining = false;
    }
  }

  async function runWrite(write: WriteRequest): Promise<void> {
    if (bound.value !== null && bound.value !== write.root) {
      write.settle(false);
      return;
    }
    runningWrite.value = write;
    busy.value = writeLabels[write.kind];
    actionError.value = null;
    failed.value = null;
    if (!write.move) anchor = anchorOf();
    const ok = await runOperation(
      {
        prefix: 'changes-write',
        label: writeLabels[write.kind],
        running: (on) => {
          if (on) return;
          busy.value = null;
          runningWrite.value = null;
        },
        failed: (error) => {
          actionError.value = error;
          failed.value = { kind: write.kind, files: write.files, path: write.path };
          return false;
        },
      },
      async () => {
        await write.run(write.root);
        return true;
      },
    );
    if (bound.value !== write.root) {
      write.settle(ok);
      return;
    }
    if (ok && write.move) {
      const move = write.move;
      move.confirmAt = {
        unstaged: write.reload.unstaged.kind === 'none' ? null : lists.unstaged.loadNumber + 1,
        staged: write.reload.staged.kind === 'none' ? null : lists.staged.loadNumber + 1,
      };
      if (move.confirmAt.unstaged === null && move.confirmAt.staged === null) {
        moves.value = moves.value.filter((entry) => entry !== move);
      }
    }
    if (!ok) {
      const taken = queue.value;
      queue.value = [];
      const droppedMoves = new Set([write.move, ...taken.map((entry) => entry.move)].filter(Boolean));
      moves.value = moves.value.filter((move) => !droppedMoves.has(move));
      for (const entry of taken) entry.settle(false);
    }
    for (const list of LISTS) requestReload(list, write.reload[list]);
    write.settle(ok);
  }

  function moveOf(from: ListName, to: ListName | null, paths: readonly string[]): OptimisticMove {
    const wanted = new Set(paths);
    const move: OptimisticMove = {
      removes: { unstaged: new Set(), staged: new Set() },
      adds: { unstaged: [], staged: [] },
      confirmAt: null,
    };
    const target = to === null ? null : new Set(shown(to).files.map((file) => file.path));
    for (const file of shown(from).files) {
      if (!wanted.has(file.path) || !movable.has(file.status)) continue;
      move.removes[from].add(file.path);
      if (to !== null && carried.has(file.status) && !target!.has(file.path)) move.adds[to].push(file);
    }
    return move;
  }

  function stage(paths: readonly string[]): Promise<boolean> {
    if (paths.length === 0) return Promise.resolve(false);
    const list = [...paths];
    const reload = reloadOf(list);
    return queueWrite({
      kind: 'stage',
      files: list.length,
      path: list.length === 1 ? list[0]! : null,
      reload: { unstaged: reload, staged: reload },
      run: (root) => stagePaths(root, list),
      move: moveOf('unstaged', 'staged', list),
    });
  }

  function unstage(paths: readonly string[]): Promise<boolean> {
    if (paths.length === 0) return Promise.resolve(false);
    const list = [...paths];
    const reload = reloadOf(list);
    return queueWrite({
      kind: 'unstage',
      files: list.length,
      path: list.length === 1 ? list[0]! : null,
      reload: { unstaged: reload, staged: reload },
      run: (root) => unstagePaths(root, list),
      move: moveOf('staged', 'unstaged', list),
    });
  }

  function discard(files: readonly FileDiff[]): Promise<boolean> {
    if (files.length === 0) return Promise.resolve(false);
    const untracked = files.filter((file) => file.status === 'added').map((file) => file.path);
    const tracked = files.filter((file) => file.status !== 'added').map((file) => file.path);
    return queueWrite({
      kind: 'discard',
      files: files.length,
      path: files.length === 1 ? files[0]!.path : null,
      reload: { unstaged: reloadOf(files.flatMap(namesOf)), staged: { kind: 'none' } },
      run: (root) => discardPaths(root, tracked, untracked),
      move: moveOf(
        'unstaged',
        null,
        files.map((file) => file.path),
      ),
    });
  }

  function applySelection(target: SelectionTarget, file: FileDiff, keys: ReadonlySet<string> | null): Promise<boolean> {
    const reload = reloadOf(namesOf(file));
    const selection = buildPatchSelection(file, keys);
    return queueWrite({
      kind: target,
      files: 1,
      path: file.path,
      reload: { unstaged: reload, staged: target === 'discard' ? { kind: 'none' } : reload },
      run: (root) => applySelectionCall(root, target, selection),
      move: null,
    });
  }

  const stageAll = () => (partial('unstaged') ? Promise.resolve(false) : stage(unstaged.value.files.map((file) => file.path)));
  const unstageAll = () => (partial('staged') ? Promise.resolve(false) : unstage(staged.value.files.map((file) => file.path)));
  const discardAll = () => (partial('unstaged') ? Promise.resolve(false) : discard(unstaged.value.files));

  // ---- commit -----------------------------------------------------------------

  function commit(): Promise<boolean> {
    if (!canCommit.value) return Promise.resolve(false);
    const now = draft.value;
    const request = { message: joinMessage(now), amend: now.amend, signoff: now.signoff };
    return queueWrite({
      kind: 'commit',
      files: 0,
      path: null,
      reload: { unstaged: { kind: 'none' }, staged: { kind: 'full' } },
      run: async (root) => {
        const answer = await commitCall(root, request);
        lastCommit.value = answer.hash;
        draft.value = { ...emptyDraft(), signoff: draft.value.signoff };
        void loadContext();
        options.onCommitted?.(answer.hash);
      },
      move: null,
    });
  }

  function dismissError(): void {
    actionError.value = null;
    failed.value = null;
  }

  function onRepoChanged(payload: RepoChanged): void {
    if (!loaded.value) return;
    requestReload('unstaged', classifyRepoChange(payload, true));
    requestReload('staged', classifyRepoChange(payload, false));
    if (payload.kinds.includes('refs')) void loadContext();
  }

  return {
    root: computed(() => options.root()),
    unstaged,
    staged,
    selected,
    selectedFile: hunks.selectedFile,
    diffPending: hunks.diffPending,
    hunksOf: hunks.hunksOf,
    readAllHunks: hunks.readAll,
    readingAllHunks: hunks.readingAll,
    busy,
    writing,
    blocking,
    actionError,
    failed,
    context,
    draft,
    lastCommit,
    loaded,
    unstagedCount,
    stagedCount,
    partial,
    counts,
    loading,
    error,
    isEmpty,
    canCommit,
    load,
    ensureLoaded,
    clearLists,
    reset,
    loadedFor,
    requestReload,
    settled,
    select,
    stage,
    unstage,
    discard,
    applySelection,
    stageAll,
    unstageAll,
    discardAll,
    loadContext,
    setDraft,
    setMessage,
    commit,
    dismissError,
    onRepoChanged,
  };
}
