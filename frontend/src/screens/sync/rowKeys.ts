// Keys shared by the sheets' rows: ArrowRight and ArrowLeft walk the row's
// enabled actions (marked data-row-action) and back to the row itself.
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
