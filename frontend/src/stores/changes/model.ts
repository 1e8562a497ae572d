// The changes of one repository: the lists, their selection, hunks and reads,
// the queue of writes with staging and the commit, each in its own file, bound
// here to the repository they show and loaded together.
import { computed, ref } from 'vue';
import type { RepoChanged } from '../../schemas';
import { createCommit } from './commit';
import { createCommitDraft } from './draft';
import { createListHunks } from './hunks';
import { createChangeLists } from './lists';
import { createListReads, listTargets } from './reads';
import { classifyRepoChange } from './reload';
import { createListSelection } from './selection';
import { createStaging } from './staging';
import { LISTS } from './types';
import { createWriteQueue } from './writes';

export type { ChangeListState } from './lists';
export { readingLabel } from './reads';
export type { SelectionTarget } from './staging';
export { writeLabels, type WriteKind } from './writes';

export interface ChangesModelOptions {
  root: () => string | null;
  onCommitted?: (hash: string) => void;
}

export function createChangesModel(options: ChangesModelOptions) {
  // The repository the lists hold, which may lag the one shown until load().
  const bound = ref<string | null>(null);
  const lists = createChangeLists();
  const selection = createListSelection(lists);
  const hunks = createListHunks({
    root: () => bound.value,
    targets: listTargets,
    files: (list) => lists.shown(list).files,
    selected: () => selection.selected.value,
  });
  const reads = createListReads({ root: () => options.root(), bound: () => bound.value, lists, hunks, selection });
  const writes = createWriteQueue({ root: () => options.root(), bound: () => bound.value, lists, selection, reads });
  const commitDraft = createCommitDraft(() => options.root(), writes.actionError);
  const commit = createCommit({
    draft: commitDraft,
    writes,
    stagedCount: lists.stagedCount,
    unmerged: lists.unmerged,
    onCommitted: (hash) => options.onCommitted?.(hash),
  });
  const staging = createStaging(lists, writes);
  const { loaded, error } = lists;

  function clearLists(): void {
    reads.clear();
    lists.clear();
    writes.clear();
    selection.clear();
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
    for (const list of LISTS) reads.request(list, { kind: 'full' });
  }

  function ensureLoaded(): void {
    const root = options.root();
    if (root !== null && bound.value === root && loaded.value && error.value === null) return;
    load();
  }

  function onRepoChanged(payload: RepoChanged): void {
    if (!loaded.value) return;
    reads.request('unstaged', classifyRepoChange(payload, true));
    reads.request('staged', classifyRepoChange(payload, false));
    if (payload.kinds.includes('refs')) void commitDraft.loadContext();
  }

  return {
    root: computed(() => options.root()),
    unstaged: lists.unstaged,
    staged: lists.staged,
    selected: selection.selected,
    selectedFile: hunks.selectedFile,
    diffPending: hunks.diffPending,
    hunksOf: hunks.hunksOf,
    readAllHunks: hunks.readAll,
    readingAllHunks: hunks.readingAll,
    busy: writes.busy,
    writing: writes.writing,
    blocking: writes.blocking,
    actionError: writes.actionError,
    failed: writes.failed,
    context: commitDraft.context,
    draft: commitDraft.draft,
    lastCommit: commit.lastCommit,
    loaded,
    unstagedCount: lists.unstagedCount,
    stagedCount: lists.stagedCount,
    partial: lists.partial,
    unmerged: lists.unmerged,
    counts: lists.counts,
    loading: lists.loading,
    error,
    isEmpty: lists.isEmpty,
    canCommit: commit.canCommit,
    load,
    ensureLoaded,
    clearLists,
    reset,
    loadedFor: (root: string) => bound.value === root,
    requestReload: reads.request,
    settled: writes.settled,
    select: selection.select,
    stage: staging.stage,
    unstage: staging.unstage,
    discard: staging.discard,
    applySelection: staging.applySelection,
    stageAll: staging.stageAll,
    unstageAll: staging.unstageAll,
    discardAll: staging.discardAll,
    loadContext: commitDraft.loadContext,
    forgetContext: commitDraft.forgetContext,
    setDraft: commitDraft.setDraft,
    setMessage: commitDraft.setMessage,
    commit: commit.commit,
    dismissError: writes.dismissError,
    onRepoChanged,
  };
}
