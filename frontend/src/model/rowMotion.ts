// Row motion: the lists whose rows move when armed, and how long a move takes.

export type MotionList = 'changes' | 'branches' | 'stash' | 'worktrees' | 'projects';

/** Beyond this many rows a list's rows do not move: the cost outweighs the cue. */
export const maxAnimatedRows = 200;

/** The style sheet's `--motion-duration` in milliseconds (140 when unreadable). */
export function motionDuration(): number {
  if (typeof document === 'undefined' || typeof getComputedStyle !== 'function') return 140;
  const text = getComputedStyle(document.documentElement).getPropertyValue('--motion-duration').trim();
  let value = Number.NaN;
  if (text.endsWith('ms')) value = Number.parseFloat(text.slice(0, -2));
  else if (text.endsWith('s')) value = Number.parseFloat(text.slice(0, -1)) * 1000;
  return Number.isFinite(value) && value > 0 ? value : 140;
}
