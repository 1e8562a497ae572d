// What the rows that carry actions share (the sheets' rows, project members,
// worktrees and home projects): the keys that walk a row's actions, and which
// presses and keys belong to a control inside the row rather than the row.

/** The controls inside a row that take their own clicks and keys. */
const innerControls = 'button, a, input, [role="button"], [role="checkbox"]';

/**
 * Whether `target` lies inside one of a row's own controls: a double click
 * there does not activate the row, and the list's keys leave Enter and the
 * arrows to the control.
 */
export function isInnerControl(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest(innerControls) !== null;
}

/**
 * ArrowRight and ArrowLeft on a row (the listener's element) or one of its
 * actions: the next enabled element marked data-row-action, or the previous
 * one and, from the first, the row itself. Answers whether it took the key.
 */
export function moveBetweenRowActions(event: KeyboardEvent): boolean {
  if (event.key !== 'ArrowRight' && event.key !== 'ArrowLeft') return false;
  if (event.ctrlKey || event.metaKey || event.altKey) return false;
  const row = event.currentTarget as HTMLElement;
  const actions = [...row.querySelectorAll<HTMLElement>('[data-row-action]')].filter((element) => !(element as HTMLButtonElement).disabled);
  const at = actions.indexOf(document.activeElement as HTMLElement);
  const next = event.key === 'ArrowRight' ? (at < 0 ? actions[0] : actions[at + 1]) : at <= 0 ? row : actions[at - 1];
  event.preventDefault();
  next?.focus();
  return true;
}
