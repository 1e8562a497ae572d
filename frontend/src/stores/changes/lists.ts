// The two lists as shown: what the last reads loaded, with the optimistic
// moves of writes not yet confirmed by a read laid over it, and their counts.
import { computed, markRaw, ref, shallowRef, watch } from 'vue';
import type { AppError } from '../../client';
import type { FileDiff } from '../../schemas';
import { comparePaths } from './reload';
import { LISTS, type ListName } from './types';

export interface ChangeListState {
  files: readonly FileDiff[];
  additions: number;
  deletions: number;
  loading: boolean;
  /** Files of the full read in flight, known from its first instalment before the rest arrives. */
  totalFiles: number;
  error?: AppError;
}

/** A write's files taken out of one list and into the other before git answers. */
export interface OptimisticMove {
  removes: Record<ListName, Set<string>>;
  adds: Record<ListName, FileDiff[]>;
  /** Per list, the read that shows the write; null while the write runs. */
  confirmAt: Record<ListName, number | null> | null;
}

const emptyList = (): ChangeListState => ({ files: [], additions: 0, deletions: 0, loading: false, totalFiles: 0 });
// The files a full read has still to deliver: counted before they arrive.
const pendingOf = (state: ChangeListState) => (state.loading ? Math.max(0, state.totalFiles - state.files.length) : 0);
export const sums = (files: readonly FileDiff[]) => ({
  additions: files.reduce((total, file) => total + file.additions, 0),
  deletions: files.reduce((total, file) => total + file.deletions, 0),
});

export type ChangeLists = ReturnType<typeof createChangeLists>;

export function createChangeLists() {
  const loaded = ref(false);
  const loadedLists = {
    unstaged: shallowRef<ChangeListState>(emptyList()),
    staged: shallowRef<ChangeListState>(emptyList()),
  };
  const moves = shallowRef<readonly OptimisticMove[]>([]);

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
  /** Paths git lists as unmerged: a conflict still to resolve, which no commit may take. */
  const unmerged = computed(() => unstaged.value.files.some((file) => file.status === 'unmerged'));
  const loading = computed(() => loadedLists.unstaged.value.loading || loadedLists.staged.value.loading);
  const error = computed(() => loadedLists.unstaged.value.error ?? loadedLists.staged.value.error ?? null);
  const isEmpty = computed(
    () => loaded.value && !loading.value && error.value === null && unstagedCount.value === 0 && stagedCount.value === 0,
  );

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

  /** What a read loaded, as it stands in git: the shown list follows. */
  const loadedOf = (list: ListName) => loadedLists[list].value;

  function setLoaded(list: ListName, patch: Partial<ChangeListState>): void {
    // An unmerged path is a conflict, shown in the conflicts and the unstaged
    // list; git lists it as staged nowhere, and unstaging it means nothing.
    if (list === 'staged' && patch.files?.some((file) => file.status === 'unmerged')) {
      patch = { ...patch, files: patch.files.filter((file) => file.status !== 'unmerged') };
    }
    loadedLists[list].value = { ...loadedLists[list].value, ...patch };
  }

  function addMove(move: OptimisticMove): void {
    moves.value = [...moves.value, move];
  }

  function dropMoves(dropped: ReadonlySet<OptimisticMove | null>): void {
    moves.value = moves.value.filter((move) => !dropped.has(move));
  }

  /** A list's read numbered `loadNumber` has landed: the moves it shows are no longer laid over. */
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

  function clear(): void {
    for (const list of LISTS) loadedLists[list].value = emptyList();
    moves.value = [];
  }

  return {
    loaded,
    unstaged,
    staged,
    shown,
    unstagedCount,
    stagedCount,
    partial,
    unmerged,
    loading,
    error,
    isEmpty,
    counts,
    loadedOf,
    setLoaded,
    addMove,
    dropMoves,
    confirmMoves,
    clear,
  };
}
