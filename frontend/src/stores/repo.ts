// The open repository: its state, references and worktrees. Every answer
// first checks the open generation, so a repository that was replaced or
// closed meanwhile never writes into the store. The graph store follows it
// (`follow`) to walk the commits of each repository opened.
import { defineStore } from 'pinia';
import { computed, ref, shallowRef } from 'vue';
import {
  closeRepository,
  listRefs,
  listWorktrees,
  makeOperationId,
  openRepository,
  releaseMemory,
  toAppError,
  type AppError,
} from '../client';
import type { OpenedRepository, Ref, Worktree } from '../schemas';
import { baseName, samePath } from '../helpers';
import type { MotionList } from '../model/rowMotion';
import { armRowMotion } from './rowMotion';
import { useOperationsStore } from './operations';

/** The wait after a close before the page gives memory back: the graph's rows and their elements are gone by then. */
const releaseAfterCloseMs = 1000;

export type RepoState =
  { kind: 'empty' } | { kind: 'opening'; path: string } | { kind: 'ready' } | { kind: 'error'; path: string; error: AppError };

export type RefsPatch =
  | { kind: 'delete'; fullName: string }
  | { kind: 'rename'; fullName: string; name: string; newFullName: string }
  | { kind: 'drop-stash'; hash: string };

export interface RefsReadOptions {
  /** A list whose rows move when this read lands. */
  arm?: string;
}

/** What the store that walks the open repository hears, in this order for each repository. */
export interface RepoFollower {
  /** The repository was replaced or closed. */
  reset(): void;
  /** `path` begins to open: its walk can start along with the open, on the path. */
  opening(path: string): void;
  /** A repository is ready at `root`; its first refs read follows. The follower calls `noteFirstRows` once its first rows are drawn. */
  opened(root: string): void;
  /** A refs read begins; answers the tick that its end hands back. */
  refsReadStarted(): number;
  /** The read of `tick` ended with its list (null: it failed); `latest`: no later read had begun. */
  refsRead(tick: number, refs: readonly Ref[] | null, latest: boolean): void;
}

/** The branch a refs list names as current: a local branch, a detached HEAD, or nothing known. */
export function branchStateOf(refs: readonly Ref[]): { branch: string | null; detached: boolean } | null {
  const current = refs.find((entry) => entry.kind === 'local-branch' && entry.isCurrent);
  if (current) return { branch: current.name, detached: false };
  if (refs.some((entry) => entry.kind === 'head')) return { branch: null, detached: true };
  return null;
}

const stashName = /^(.*stash@\{)(\d+)(\}.*)$/;

function renumberStash(entry: Ref): Ref {
  const shift = (text: string) => text.replace(stashName, (_, head: string, n: string, tail: string) => `${head}${Number(n) - 1}${tail}`);
  return { ...entry, name: shift(entry.name), fullName: shift(entry.fullName) };
}

/** `refs` after a local edit that the next read confirms. */
export function patchedRefs(refs: readonly Ref[], change: RefsPatch): Ref[] {
  switch (change.kind) {
    case 'delete':
      return refs.filter((entry) => entry.fullName !== change.fullName);
    case 'rename':
      return refs.map((entry) =>
        entry.fullName === change.fullName ? { ...entry, name: change.name, fullName: change.newFullName } : entry,
      );
    case 'drop-stash': {
      const at = refs.findIndex((entry) => entry.kind === 'stash' && entry.target === change.hash);
      if (at < 0) return [...refs];
      return refs.flatMap((entry, index) => {
        if (index === at) return [];
        return index > at && entry.kind === 'stash' ? [renumberStash(entry)] : [entry];
      });
    }
  }
}

export const useRepoStore = defineStore('repo', () => {
  const operations = useOperationsStore();

  const state = shallowRef<RepoState>({ kind: 'empty' });
  const repo = shallowRef<OpenedRepository | null>(null);
  const refs = shallowRef<readonly Ref[]>([]);
  const refsLoaded = ref(false);
  const refsError = shallowRef<AppError | null>(null);
  const worktrees = shallowRef<readonly Worktree[]>([]);
  const worktreesLoaded = ref(false);
  const worktreesError = shallowRef<AppError | null>(null);
  const firstRowsIn = ref(false);

  let generation = 0;
  let refsRequests = 0;
  let worktreeLoads = 0;
  let newestWorktreeLoad: Promise<void> = Promise.resolve();

  const currentBranch = computed(() => refs.value.find((entry) => entry.kind === 'local-branch' && entry.isCurrent));
  const root = computed(() => repo.value?.root ?? null);
  /** The path shown: the root once ready, else the path being opened or that failed. */
  const shownPath = computed(() => {
    const now = state.value;
    if (now.kind === 'ready') return repo.value?.root ?? null;
    return now.kind === 'opening' || now.kind === 'error' ? now.path : null;
  });

  /**
   * The root once ready and the graph's first rows (or its walk's failure) are
   * drawn. The reads of the frame's other parts (changes, operation, remotes,
   * worktrees, the watcher) wait for it: sent with the walk, they held its
   * first instalment back in the back end and their answers held the page's thread.
   */
  const settledRoot = computed(() => (state.value.kind === 'ready' && firstRowsIn.value ? (repo.value?.root ?? null) : null));

  let follower: RepoFollower | null = null;
  let makeFollower: (() => Promise<unknown>) | null = null;

  /** Hands the open repository's events to `next` from now on (the graph store). */
  function follow(next: RepoFollower): void {
    follower = next;
  }

  /** How the follower is made when an open comes before it: its store is a later chunk of the frame. */
  function followWith(make: () => Promise<unknown>): void {
    makeFollower = make;
  }

  /** Raised at every open and close: answers of an older generation are dropped. */
  const openGeneration = () => generation;
  /** The root while the repository is ready, else null. */
  const readyRoot = () => (state.value.kind === 'ready' ? (repo.value?.root ?? null) : null);

  function reset(): void {
    generation += 1;
    follower?.reset();
    firstRowsIn.value = false;
    state.value = { kind: 'empty' };
    repo.value = null;
    refs.value = [];
    refsLoaded.value = false;
    refsError.value = null;
    worktrees.value = [];
    worktreesLoaded.value = false;
    worktreesError.value = null;
  }

  const closeInBackEnd = (path: string) => void closeRepository(path).catch(() => undefined);

  function keepBranchInStep(list: readonly Ref[]): void {
    const known = branchStateOf(list);
    const opened = repo.value;
    if (!known || !opened) return;
    if (known.branch !== opened.currentBranch || known.detached !== opened.detached) {
      repo.value = { ...opened, currentBranch: known.branch, detached: known.detached };
    }
  }

  async function open(path: string): Promise<void> {
    const previous = root.value;
    reset();
    if (previous !== null) closeInBackEnd(previous);
    const mine = generation;
    state.value = { kind: 'opening', path };
    const opId = makeOperationId('open');
    operations.start(opId, 'opening', undefined, { params: { name: baseName(path) } });
    if (follower === null && makeFollower !== null) {
      await makeFollower().catch(() => undefined);
      if (mine !== generation) {
        operations.finish(opId);
        return;
      }
    }
    // The walk is asked for with the open, not a round trip after it.
    follower?.opening(path);
    let opened: OpenedRepository | null = null;
    try {
      opened = await openRepository(path, opId);
      if (mine !== generation) {
        const shown = shownPath.value;
        if (shown === null || !(samePath(shown, opened.root) || samePath(shown, path))) closeInBackEnd(opened.root);
        return;
      }
      repo.value = opened;
      state.value = { kind: 'ready' };
      if (follower) follower.opened(opened.root);
      else firstRowsIn.value = true;
      // The first refs read becomes the tips baseline of the walk just started.
      await refreshRefs();
      if (mine !== generation) return;
      // A repository whose refs cannot be read does not count as open.
      if (refsError.value) throw refsError.value;
    } catch (reason) {
      if (mine !== generation) return;
      reset();
      state.value = { kind: 'error', path, error: toAppError(reason) };
      if (opened) closeInBackEnd(opened.root);
    } finally {
      operations.finish(opId);
    }
  }

  async function close(): Promise<void> {
    const previous = root.value;
    reset();
    if (previous !== null) await closeRepository(previous).catch(() => undefined);
    // An idle page can keep a big history's dropped rows for long before its
    // engine collects on its own, and WebKit keeps much of the freed pages and
    // its caches; asked once the screen without them is drawn,
    // unless another open began meanwhile (the release holds the page's thread).
    if (previous === null) return;
    setTimeout(() => {
      if (state.value.kind === 'empty') void releaseMemory().catch(() => undefined);
    }, releaseAfterCloseMs);
  }

  async function retry(): Promise<void> {
    const now = state.value;
    if (now.kind === 'opening' || now.kind === 'error') await open(now.path);
  }

  /** The follower's first rows of the open repository are in, or its walk failed. */
  function noteFirstRows(): void {
    // The early walk's first rows can be drawn before the open's answer.
    if (state.value.kind !== 'empty') firstRowsIn.value = true;
  }

  let armedList: MotionList | null = null;

  /**
   * Reads the references again; only the latest read replaces the list, and
   * every read is handed to the follower, whose walk starts again when tips moved.
   * A failed read keeps the old list.
   */
  async function refreshRefs(options: RefsReadOptions = {}): Promise<void> {
    const opened = repo.value;
    if (!opened) return;
    const mine = generation;
    refsRequests += 1;
    const request = refsRequests;
    const tick = follower?.refsReadStarted() ?? 0;
    if (options.arm) armedList = options.arm as MotionList;
    try {
      const list = await listRefs(opened.root);
      if (mine !== generation) return;
      const latest = request === refsRequests;
      if (latest) {
        if (armedList) armRowMotion(armedList);
        armedList = null;
        refs.value = list;
        refsLoaded.value = true;
        refsError.value = null;
        keepBranchInStep(list);
      }
      follower?.refsRead(tick, list, latest);
    } catch (reason) {
      if (mine !== generation) return;
      refsError.value = toAppError(reason);
      if (request === refsRequests) armedList = null;
      follower?.refsRead(tick, null, false);
    }
  }

  function patchRefs(change: RefsPatch): void {
    refs.value = patchedRefs(refs.value, change);
  }

  function loadWorktrees(): Promise<void> {
    const opened = repo.value;
    if (!opened) return newestWorktreeLoad;
    const mine = generation;
    worktreeLoads += 1;
    const load = worktreeLoads;
    const run = listWorktrees(opened.root).then(
      (list) => {
        if (mine !== generation || load !== worktreeLoads) return;
        worktrees.value = list;
        worktreesLoaded.value = true;
        worktreesError.value = null;
      },
      (reason: unknown) => {
        if (mine !== generation || load !== worktreeLoads) return;
        worktreesLoaded.value = true;
        worktreesError.value = toAppError(reason);
      },
    );
    newestWorktreeLoad = run;
    // Resolves once the newest load, also one started later, has finished.
    const waitNewest = async (): Promise<void> => {
      const awaited = newestWorktreeLoad;
      await awaited;
      if (awaited !== newestWorktreeLoad) await waitNewest();
    };
    return waitNewest();
  }

  function patchWorktrees(change: (list: readonly Worktree[]) => readonly Worktree[]): void {
    worktrees.value = change(worktrees.value);
  }

  return {
    state,
    repo,
    refs,
    refsLoaded,
    refsError,
    currentBranch,
    root,
    settledRoot,
    noteFirstRows,
    shownPath,
    readyRoot,
    openGeneration,
    follow,
    followWith,
    worktrees,
    worktreesLoaded,
    worktreesError,
    open,
    close,
    retry,
    refreshRefs,
    patchRefs,
    loadWorktrees,
    patchWorktrees,
  };
});

export type RepoStore = ReturnType<typeof useRepoStore>;
