import { computed, getCurrentInstance, onMounted, onUnmounted, toValue, watch, type ComputedRef, type MaybeRefOrGetter } from 'vue';
import { shortcutRegistry, type ShortcutHandler } from '../../stores/shortcutRegistry';

/**
 * Registers `handler` for action `id` while the calling component is mounted
 * and `enabled` (when given) answers true.
 */
export function useShortcut(id: string, handler: ShortcutHandler, enabled?: MaybeRefOrGetter<boolean>): void {
  let unregister: (() => void) | null = null;
  let mounted = false;
  const sync = () => {
    const wanted = mounted && (enabled === undefined || toValue(enabled));
    if (wanted && !unregister) unregister = shortcutRegistry().register(id, handler);
    if (!wanted && unregister) {
      unregister();
      unregister = null;
    }
  };
  if (enabled !== undefined) watch(() => toValue(enabled), sync);
  const start = () => {
    mounted = true;
    sync();
  };
  if (getCurrentInstance()?.isMounted) start();
  else onMounted(start);
  onUnmounted(() => {
    mounted = false;
    sync();
  });
}

/** The display form of the current keys of `id`, following rebinds. */
export function useShortcutHint(id: MaybeRefOrGetter<string>): ComputedRef<string> {
  return computed(() => shortcutRegistry().hint(toValue(id)));
}
