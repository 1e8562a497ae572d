// Pruning the worktrees whose folders are gone, asked first with their paths.
import type { ComputedRef, ShallowRef } from 'vue';
import { makeOperationId, worktreePrune } from '../../client';
import { useRepoIndexStore } from '../repoIndex';
import { useRepoStore } from '../repo';
import type { WorktreeError } from './errors';
import type { WorktreePrompt } from './prompt';

export function createPruning(
  prunable: ComputedRef<string[]>,
  prompt: ShallowRef<WorktreePrompt | null>,
  { setError, clearError }: WorktreeError,
  load: () => Promise<void>,
) {
  const repo = useRepoStore();
  const repoIndex = useRepoIndexStore();

  function askPrune(): void {
    if (prunable.value.length > 0) prompt.value = { kind: 'prune', paths: [...prunable.value] };
  }

  async function prune(): Promise<string[]> {
    const root = repo.root;
    if (root === null) return [];
    prompt.value = null;
    clearError();
    const opId = makeOperationId('worktree-prune');
    try {
      const pruned = await worktreePrune(root, opId);
      void load();
      if (pruned.length > 0) {
        void repo.refreshRefs();
        for (const path of pruned) void repoIndex.refresh(path, false);
      }
      return pruned;
    } catch (reason) {
      setError(reason, null);
      void load();
      return [];
    }
  }

  return { askPrune, prune };
}
