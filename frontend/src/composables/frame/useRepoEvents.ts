// Watches the open repository and has its repo:changed payloads handed to
// the stores (stores/windowEvents.ts) while the frame is mounted.
import { onUnmounted, watch } from 'vue';
import { useRepoStore } from '../../stores/repo';
import { listenRepoChanges, watchOpenRepository } from '../../stores/windowEvents';

export function useRepoEvents(): void {
  const repo = useRepoStore();

  watch(
    () => repo.settledRoot,
    (root) => {
      if (root !== null) watchOpenRepository(root);
    },
    { immediate: true },
  );

  let unmounted = false;
  let unlisten: (() => Promise<void>) | null = null;
  void listenRepoChanges().then(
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
