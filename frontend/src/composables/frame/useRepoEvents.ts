// Watches the open repository and hands its repo:changed payloads to the
// stores in a fixed order. Stores of later screens join the list below as
// they are built; the order is the contract.
import { onUnmounted, watch } from 'vue';
import { errorMessageKey, listenRepoChanged, toAppError, watchRepository } from '../../client';
import type { RepoChanged } from '../../schemas';
import { useIndexStore } from '../../stores/repoIndex';
import { useRepoStore } from '../../stores/repo';
import { useToastsStore } from '../../stores/toasts';

export type RepoChangeHandler = (payload: RepoChanged) => void;

/** Handlers of the screens' stores, in the order they must see a change. */
const screenHandlers: RepoChangeHandler[] = [];

/** Adds a screen store's change handler after those added before it. */
export function onRepoChanged(handler: RepoChangeHandler): () => void {
  screenHandlers.push(handler);
  return () => {
    const at = screenHandlers.indexOf(handler);
    if (at >= 0) screenHandlers.splice(at, 1);
  };
}

const touchesRefs = (payload: RepoChanged) => payload.kinds.includes('refs') || payload.kinds.includes('worktrees');

export function useRepoEvents(): void {
  const repo = useRepoStore();
  const index = useIndexStore();
  const toasts = useToastsStore();

  watch(
    () => repo.root,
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
    for (const handler of [...screenHandlers]) handler(payload);
    if (touchesRefs(payload)) void index.refresh(root, false);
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
