import { ref, toValue, watch, type MaybeRefOrGetter, type Ref } from 'vue';
import { followedIndex } from '../../model/rowPlace';
import { matchesKeys } from '../../model/shortcuts/keys';
import { shortcutRegistry } from '../../stores/shortcutRegistry';

export interface ListKeysOptions {
  count: MaybeRefOrGetter<number>;
  /** The selected index (-1: none); the list's key-down writes the new one. */
  selected: Ref<number>;
  rowElement: (index: number) => HTMLElement | null | undefined;
  wrap?: boolean;
  activate?: (index: number) => void;
  /** A step past the last row (1) or before the first (-1): the owner moves on elsewhere (answers true) or the list stays. */
  edge?: (direction: 1 | -1) => boolean;
}

const bareArrow = (event: KeyboardEvent) => !event.ctrlKey && !event.metaKey && !event.altKey;

function bindingMatches(id: string, event: KeyboardEvent): boolean {
  const registry = shortcutRegistry();
  const binding = registry.binding(id);
  return binding !== undefined && matchesKeys(binding.keys, event, registry.platform);
}

/** The row step a key asks of a list: 1 for the next row (ArrowDown, j), -1 for the previous (ArrowUp, k), else 0. */
function listStep(event: KeyboardEvent): 1 | -1 | 0 {
  if ((event.key === 'ArrowDown' && bareArrow(event)) || bindingMatches('next-row', event)) return 1;
  if ((event.key === 'ArrowUp' && bareArrow(event)) || bindingMatches('previous-row', event)) return -1;
  return 0;
}

/** Arrow, j/k, Home, End and Enter navigation of a list; answers the key-down handler. */
export function useListKeys(options: ListKeysOptions): (event: KeyboardEvent) => boolean {
  return (event) => {
    if (event.defaultPrevented) return false;
    if (event.target instanceof Element && event.target.closest('[role="menu"]')) return false;
    const count = toValue(options.count);
    const current = options.selected.value;
    const step = listStep(event);
    if (step !== 0 && count > 0 && current === (step === 1 ? count - 1 : 0) && options.edge?.(step)) {
      event.preventDefault();
      return true;
    }
    let next: number;
    if (step === 1) {
      next = current < 0 ? 0 : current + 1;
    } else if (step === -1) {
      next = current < 0 ? count - 1 : current - 1;
    } else if (event.ctrlKey || event.metaKey || event.altKey) {
      return false;
    } else if (event.key === 'Home') {
      next = 0;
    } else if (event.key === 'End') {
      next = count - 1;
    } else if (event.key === 'Enter') {
      if (current < 0 || current >= count) return false;
      event.preventDefault();
      options.activate?.(current);
      return true;
    } else {
      return false;
    }
    event.preventDefault();
    if (count <= 0) {
      options.selected.value = -1;
      return true;
    }
    next = options.wrap ? ((next % count) + count) % count : Math.min(count - 1, Math.max(0, next));
    selectRow(options, next);
    return true;
  };
}

/** Selects row `index` and moves the focus to it, scrolled into view. */
function selectRow(options: ListKeysOptions, index: number): void {
  options.selected.value = index;
  const row = options.rowElement(index);
  row?.scrollIntoView?.({ block: 'nearest' });
  row?.focus({ preventScroll: true });
}

/**
 * The list's answer to the focus handed to one of its rows after the row that had
 * it went (the "focus-handoff" event of composables/focus.ts, bound on the list):
 * that row becomes the selected one as it takes the focus, so the row the keys
 * move from is the row marked.
 */
export function useRowHandoff(options: ListKeysOptions): (event: Event) => void {
  return (event) => {
    const row = (event as CustomEvent<unknown>).detail;
    if (!(row instanceof HTMLElement)) return;
    const count = toValue(options.count);
    for (let index = 0; index < count; index += 1) {
      if (options.rowElement(index) !== row) continue;
      event.preventDefault();
      selectRow(options, index);
      return;
    }
  };
}

/**
 * A list's selected index (-1: none) that follows its row by the row's key
 * (`keys`, the rows' keys in order): rows that come or go above it move the
 * index along, and when the row itself goes, the row now at its place is
 * selected (`rowAtPlace`) and `moved` hears of it (that row's index and the key
 * that left), so that a store holding the list's selection selects that row
 * too. Write the index to select a row.
 */
export function useFollowedSelection(
  keys: () => readonly string[],
  initial = -1,
  moved?: (index: number, left: string) => void,
): Ref<number> {
  const selected = ref(initial);
  let key: string | null = null;
  watch(selected, (at) => (key = keys()[at] ?? null), { immediate: true, flush: 'sync' });
  watch(keys, (now, before) => {
    const was = key;
    selected.value = followedIndex(before, now, key, selected.value);
    key = now[selected.value] ?? null;
    if (was !== null && key !== null && key !== was) moved?.(selected.value, was);
  });
  return selected;
}

export interface CheckboxRoving {
  /** The key of the item that holds the list's one focus stop. */
  stop: Ref<string | null>;
  tabIndexFor(key: string): 0 | -1;
  onKeydown(event: KeyboardEvent): void;
  onFocusin(event: FocusEvent): void;
}

/**
 * One focus stop among the enabled checkboxes of a list. Items carry their key
 * in the data attribute `attribute` (such as "data-path").
 */
export function useCheckboxRoving(
  list: Ref<HTMLElement | null>,
  keys: MaybeRefOrGetter<readonly string[]>,
  attribute: string,
): CheckboxRoving {
  const remembered = ref<string | null>(null);
  const stop = ref<string | null>(null);

  const itemOf = (key: string) =>
    [...(list.value?.querySelectorAll<HTMLElement>(`[${attribute}]`) ?? [])].find((item) => item.getAttribute(attribute) === key);
  const checkboxOf = (key: string) => itemOf(key)?.querySelector<HTMLInputElement>('input[type="checkbox"]');
  const enabledKeys = () => toValue(keys).filter((key) => checkboxOf(key)?.disabled !== true);

  const recompute = () => {
    const enabled = enabledKeys();
    stop.value = remembered.value !== null && enabled.includes(remembered.value) ? remembered.value : (enabled[0] ?? null);
  };
  watch([() => toValue(keys), list], recompute, { immediate: true, flush: 'post' });

  const focusKey = (key: string | undefined) => {
    if (key === undefined) return;
    remembered.value = key;
    stop.value = key;
    checkboxOf(key)?.focus();
  };

  return {
    stop,
    tabIndexFor: (key) => (key === stop.value ? 0 : -1),
    onKeydown(event) {
      if (event.defaultPrevented) return;
      const enabled = enabledKeys();
      if (enabled.length === 0) return;
      const focused = (event.target as Element | null)?.closest?.(`[${attribute}]`)?.getAttribute(attribute) ?? stop.value;
      const index = focused === null ? -1 : enabled.indexOf(focused);
      const step = listStep(event);
      let next: number | null = step === 0 ? null : index + step;
      if (step === 0 && !event.ctrlKey && !event.metaKey && !event.altKey && !event.shiftKey) {
        if (event.key === 'Home') next = 0;
        else if (event.key === 'End') next = enabled.length - 1;
      }
      if (next === null) return;
      event.preventDefault();
      focusKey(enabled[Math.min(enabled.length - 1, Math.max(0, next))]);
    },
    onFocusin(event) {
      const key = (event.target as Element | null)?.closest?.(`[${attribute}]`)?.getAttribute(attribute);
      if (key !== null && key !== undefined) {
        remembered.value = key;
        stop.value = key;
      }
    },
  };
}
