// Which lists move their rows now: a store arms a list before it changes the
// list's rows, and the rows move for twice the motion duration, unless the
// system asks for reduced motion.
import { reactive, ref } from 'vue';
import { motionDuration, type MotionList } from '../model/rowMotion';

const armed = reactive<Record<MotionList, boolean>>({
  changes: false,
  branches: false,
  stash: false,
  worktrees: false,
  projects: false,
});
const timers = new Map<MotionList, ReturnType<typeof setTimeout>>();

const reducedQuery = '(prefers-reduced-motion: reduce)';

/** Follows the system's reduced-motion preference. */
export const reducedMotion = ref(false);

if (typeof window !== 'undefined' && typeof window.matchMedia === 'function') {
  const query = window.matchMedia(reducedQuery);
  reducedMotion.value = query.matches;
  query.addEventListener?.('change', (event) => {
    reducedMotion.value = event.matches;
  });
}

/** Lets `list` animate its rows for twice the motion duration (restarted by each arming). */
export function armRowMotion(list: MotionList): void {
  armed[list] = true;
  const pending = timers.get(list);
  if (pending !== undefined) clearTimeout(pending);
  timers.set(
    list,
    setTimeout(() => {
      armed[list] = false;
      timers.delete(list);
    }, 2 * motionDuration()),
  );
}

export function rowMotionOn(list: MotionList): boolean {
  return !reducedMotion.value && armed[list];
}
