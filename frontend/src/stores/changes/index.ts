// The open repository's changes model.
import { defineStore } from 'pinia';
import { ref, shallowRef, watch } from 'vue';
import type * as v from 'valibot';
import type { UnwrapNestedRefs } from 'vue';
import { conflicts as readConflicts, markResolved as markResolvedCall } from '../../client';
import { onRepoChanged } from '../repoChanges';
import type { Conflict } from '../../schemas';
import { toastFailure } from '../runOperation';
import { useGraphStore } from '../graph';
import { useRepoStore } from '../repo';
import { createChangesModel } from './model';

export type { ChangeListState, SelectionTarget } from './model';
export type { ListName, Selection } from './types';
export { createChangesModel };
export type ChangesModel = UnwrapNestedRefs<ReturnType<typeof createChangesModel>>;

/** The injection key under which a screen's embedded lists find their model. */
export const changesModelKey = 'changes';

export const useChangesStore = defineStore('changes', () => {
  const repo = useRepoStore();
  const graph = useGraphStore();
  const model = createChangesModel({
    root: () => repo.root,
    // The graph walks again at once and selects the new commit, without waiting for the watcher.
    onCommitted: (hash) => graph.reloadWalk(hash),
  });

  // The counts serve the whole frame (top bar, status bar, the graph's working-tree row):
  // the lists load once the repository is open and its history's first rows are in.
  watch(
    () => repo.settledRoot,
    (root) => {
      if (root !== null) model.ensureLoaded();
    },
    { immediate: true },
  );

  watch(
    () => repo.root,
    (root) => {
      if (root === null) model.clearLists();
      else if (!model.loadedFor(root)) model.reset();
    },
  );

  // HEAD moved: every staged difference may have changed.
  let head: string | null | undefined;
  watch(
    () => (repo.refsLoaded ? (repo.refs.find((entry) => entry.kind === 'head')?.target ?? null) : undefined),
    (target) => {
      if (target === undefined) return;
      const moved = head !== undefined && target !== head;
      head = target;
      if (moved && repo.root !== null && model.loadedFor(repo.root) && model.loaded.value) {
        model.requestReload('staged', { kind: 'full' });
      }
    },
    { immediate: true },
  );
  watch(
    () => repo.root,
    () => (head = undefined),
  );

  // The conflicts of a merge, rebase, cherry-pick or revert in progress.
  const conflicts = shallowRef<readonly v.InferOutput<typeof Conflict>[]>([]);
  const resolving = ref(false);
  let conflictReads = 0;
  async function loadConflicts(): Promise<void> {
    const root = repo.settledRoot;
    const mine = ++conflictReads;
    if (root === null) {
      conflicts.value = [];
      return;
    }
    try {
      const list = await readConflicts(root);
      if (mine === conflictReads) conflicts.value = list;
    } catch {
      if (mine === conflictReads) conflicts.value = [];
    }
  }
  async function markResolved(paths: readonly string[]): Promise<boolean> {
    const root = repo.root;
    if (root === null || paths.length === 0 || resolving.value) return false;
    resolving.value = true;
    try {
      await markResolvedCall(root, [...paths]);
      return true;
    } catch (reason) {
      toastFailure(reason);
      return false;
    } finally {
      resolving.value = false;
      void loadConflicts();
      model.requestReload('unstaged', { kind: 'full' });
      model.requestReload('staged', { kind: 'full' });
    }
  }
  watch(
    () => repo.settledRoot,
    () => void loadConflicts(),
    { immediate: true },
  );

  onRepoChanged((payload) => {
    model.onRepoChanged(payload);
    if (payload.kinds.includes('refs') || (payload.kinds.includes('index') && payload.conflictsChanged)) void loadConflicts();
  });

  /** An operation stopped on conflicts: the lists and the conflicts are read again at once, not on the watcher's word. */
  function reloadAfterStop(): void {
    if (repo.root === null || !model.loadedFor(repo.root) || !model.loaded.value) return;
    model.requestReload('unstaged', { kind: 'full' });
    model.requestReload('staged', { kind: 'full' });
    void loadConflicts();
  }

  return { ...model, conflicts, resolving, loadConflicts, markResolved, reloadAfterStop };
});
