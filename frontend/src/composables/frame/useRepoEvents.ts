// Watches the open repository and hands its repo:changed payloads to the
// stores in a fixed order: the references first, then the screens' stores in
// the order they joined (stores/repoChanges.ts), then the repository index.
import { onUnmounted, watch } from 'vue';
import { errorMessageKey, listenRepoChanged, toAppError, watchRepository } from '../../client';
import type { RepoChanged } from '../../schemas';
import { useRepoIndexStore } from '../../stores/repoIndex';
import { useRepoStore } from '../../stores/repo';
import { deliverToScreens } from '../../stores/repoChanges';
import { useToastsStore } from '../../stores/toasts';

const touchesRefs = (payload: RepoChanged) => payload.kinds.includes('refs') || payload.kinds.includes('worktrees');

export function useRepoEvents(): void {
  const repo = useRepoStore();
  const repoIndex = useRepoIndexStore();
  const toasts = useToastsStore();

  watch(
    () => repo.settledRoot,
    (root) => {
      if (root === null) return;
      watchRepository(root).catch((reason: unknown) => {
        if (repo.root !== root) return;
        const error = toAppError(reason);
        const { key, params } = errorMessageKey(error, root);
        toasts.push({ kind: 'info', key, params, ...(error.detail ? { output: error.detail } : {}) });
      });
    },
    { immediate: true },
  );

  function deliver(payload: RepoChanged): void {
    const root = repo.root;
    if (root === null || payload.repo !== root) return;
    if (touchesRefs(payload)) void repo.refreshRefs();
    deliverToScreens(payload);
    if (touchesRefs(payload)) void repoIndex.refresh(root, false);
  }

  let unmounted = false;
  let unlisten: (() => Promise<void>) | null = null;
  void listenRepoChanged(deliver).then(
    (stop) => {
      // Unmounted before the listening was confirmed: remove it now.
      if (unmounted) void stop();
      else unlisten = stop;
    },
    (reason: unknown) => console.error('repo:changed could not be listened to', reason),
  );
  onUnmounted(() => {
    unmounted = true;
    void unlisten?.();
  });
}
