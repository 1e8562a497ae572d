import { reactive, ref } from 'vue';

export type MotionList = 'changes' | 'branches' | 'stash' | 'worktrees' | 'projects';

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

/** The style sheet's `--motion-duration` in milliseconds (140 when unreadable). */
export function motionDuration(): number {
  if (typeof document === 'undefined' || typeof getComputedStyle !== 'function') return 140;
  const text = getComputedStyle(document.documentElement).getPropertyValue('--motion-duration').trim();
  let value = Number.NaN;
  if (text.endsWith('ms')) value = Number.parseFloat(text.slice(0, -2));
  else if (text.endsWith('s')) value = Number.parseFloat(text.slice(0, -1)) * 1000;
  return Number.isFinite(value) && value > 0 ? value : 140;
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
