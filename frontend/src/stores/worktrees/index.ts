// The worktrees screen: the rows of the window's worktree list, the counts
// against the main worktree's branch, and the changes made to worktrees
// (add, remove with or without the branch, lock, unlock, prune). The list
// itself is the repo store's; this store reloads and patches it.
import { defineStore } from 'pinia';
import { computed, ref, shallowRef, watch } from 'vue';
import type { Worktree } from '../../schemas';
import { samePath } from '../../helpers';
import { onRepoChanged } from '../repoChanges';
import { useRepoIndexStore } from '../repoIndex';
import { useGraphStore } from '../graph';
import { useRepoStore } from '../repo';
import { useSettingsStore } from '../settings';
import { useShellStore } from '../shell';
import { useTabsStore } from '../tabs';
import { createAdding } from './add';
import { createWorktreeError } from './errors';
import { createWorktreeLoading } from './loading';
import { createLocking } from './lock';
import { defaultWorktreePath, worktreeFolder as folderFor } from './paths';
import type { WorktreePrompt } from './prompt';
import { createPruning } from './prune';
import { createRemoving } from './remove';
import { worktreeRows, type WorktreeRowData } from './rows';

export type { WorktreeRowData } from './rows';
export { defaultWorktreePath, worktreeFolder } from './paths';
export { pathTaken } from './pathTaken';
export type { AddPreset, WorktreeAddRequest } from './add';
export type { WorktreePrompt } from './prompt';

export const useWorktreesStore = defineStore('worktrees', () => {
  const repo = useRepoStore();
  const graph = useGraphStore();
  const settings = useSettingsStore();
  const shell = useShellStore();
  const repoIndex = useRepoIndexStore();

  const selectedPath = ref<string | null>(null);
  const prompt = shallowRef<WorktreePrompt | null>(null);
  const mainBranch = computed(() => repo.worktrees.find((worktree) => worktree.isMain)?.branch ?? null);
  const errors = createWorktreeError();
  const reading = createWorktreeLoading(mainBranch);
  const { load } = reading;
  const locking = createLocking(prompt, errors, load);

  const rows = computed<WorktreeRowData[]>(() =>
    worktreeRows({
      worktrees: repo.worktrees,
      refs: repo.refs,
      summaryOf: (path) => repoIndex.lookup(path),
      commits: graph.rowsAtHand,
      counts: reading.counts.value,
      overrides: locking.overrides.value,
    }),
  );
  const linked = computed(() => rows.value.filter((row) => !row.isMain));
  const prunable = computed(() => rows.value.filter((row) => row.prunable).map((row) => row.path));
  const selected = computed(() => rows.value.find((row) => selectedPath.value !== null && samePath(row.path, selectedPath.value)) ?? null);
  const errorIsMissingFolder = computed(() => errors.isMissingFolder(prunable.value));
  const worktreeFolder = computed(() => folderFor(repo.root, settings.values.worktreeFolder));

  const adding = createAdding(selectedPath, errors, load);
  const removing = createRemoving({ rows, selectedPath, prompt, errors, load });
  const pruning = createPruning(prunable, prompt, errors, load);

  function defaultPath(branch: string): string {
    return defaultWorktreePath(worktreeFolder.value, branch);
  }

  function select(path: string | null): void {
    selectedPath.value = path;
  }

  function show(): void {
    shell.setLayoutMode('worktrees');
  }

  function dismissPrompt(): void {
    prompt.value = null;
  }

  function compareWithMain(path: string): void {
    const row = rows.value.find((entry) => samePath(entry.path, path));
    const main = mainBranch.value;
    const side = row?.branch ?? row?.head ?? null;
    if (!row || main === null || side === null) return;
    useTabsStore().openComparison({ kind: 'revision', rev: main, label: main }, { kind: 'worktree', rev: side, label: row.name });
  }

  onRepoChanged((payload) => reading.handleRepoChanged(payload.kinds));
  watch(
    () => repo.root,
    () => {
      reading.forget();
      selectedPath.value = null;
      prompt.value = null;
      adding.closeAdd();
    },
  );
  watch(
    reading.visible,
    (shown) => {
      if (shown) reading.shown();
    },
    { immediate: true },
  );

  return {
    rows,
    linked,
    prunable,
    selected,
    selectedPath,
    loading: reading.loading,
    removing: removing.removing,
    error: errors.error,
    errorPath: errors.errorPath,
    errorIsMissingFolder,
    addOpen: adding.addOpen,
    addPreset: adding.addPreset,
    prompt,
    mainBranch,
    worktreeFolder,
    load,
    select,
    show,
    openAsContext: adding.openAsContext,
    compareWithMain,
    add: adding.add,
    remove: removing.remove,
    prune: pruning.prune,
    lock: locking.lock,
    unlock: locking.unlock,
    askRemove: removing.askRemove,
    askPrune: pruning.askPrune,
    askLock: locking.askLock,
    dismissPrompt,
    openAdd: adding.openAdd,
    closeAdd: adding.closeAdd,
    clearError: errors.clearError,
    reportMissing: errors.reportMissing,
    onRepoChanged: reading.handleRepoChanged,
    defaultPath,
  };
});

export type WorktreesStore = ReturnType<typeof useWorktreesStore>;
export type { Worktree };
