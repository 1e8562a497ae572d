// Values every part of the frame shares: the home folder and a slow clock.
import { onUnmounted, ref, toRef, type Ref } from 'vue';
import { useHomeFolderStore } from '../../stores/homeFolder';

/** The user's home folder, asked once per run; null when the shell gives none. */
export function useHomeFolder(): Ref<string | null> {
  const home = useHomeFolderStore();
  home.ask();
  return toRef(home, 'folder');
}

const nowMs = ref(Date.now());
let users = 0;
let timer: ReturnType<typeof setInterval> | null = null;

/** The time in milliseconds, refreshed every minute while a component uses it. */
export function useNow(): Ref<number> {
  users += 1;
  if (timer === null) {
    nowMs.value = Date.now();
    timer = setInterval(() => (nowMs.value = Date.now()), 60_000);
  }
  onUnmounted(() => {
    users -= 1;
    if (users === 0 && timer !== null) {
      clearInterval(timer);
      timer = null;
    }
  });
  return nowMs;
}
