// What the command palette and the revision picker share: a modal panel that
// keeps the focus and Tab inside and closes on Escape, a list that keeps its
// cursor row in view, and rows shown under their sections' headings.
import { nextTick, ref, watch, type Ref } from 'vue';
import { useFocusTrap, useReturnFocus } from '../../composables/focus';
import { isTabKey } from '../../helpers';

export function useListOverlay(cursor: Ref<number>, close: () => void) {
  const panel = ref<HTMLElement | null>(null);
  const input = ref<HTMLInputElement | null>(null);
  const list = ref<HTMLElement | null>(null);
  const trap = useFocusTrap(panel);

  function onKeydown(event: KeyboardEvent) {
    if (event.key === 'Escape' && !event.defaultPrevented) {
      event.preventDefault();
      close();
    } else if (isTabKey(event) && trap.onKeydown(event)) {
      event.stopPropagation();
    }
  }

  watch(cursor, () => nextTick(() => list.value?.querySelector(`[data-index="${cursor.value}"]`)?.scrollIntoView({ block: 'nearest' })));
  useReturnFocus(() => input.value?.focus(), panel, true);
  return { panel, input, list, onKeydown };
}

/** The non-empty sections in `order`, each row with its index in the whole list (the cursor's). */
export function groupBySection<Section, Row extends { section: Section }>(order: readonly Section[], rows: readonly Row[]) {
  const indexed = rows.map((row, index) => ({ row, index }));
  return order
    .map((section) => ({ section, rows: indexed.filter(({ row }) => row.section === section) }))
    .filter((group) => group.rows.length > 0);
}
