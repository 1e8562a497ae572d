import { nextTick, onBeforeUnmount, onMounted, onUnmounted, toValue, type MaybeRefOrGetter, type Ref } from 'vue';
import { focusKeepingSelection, focusableSelector, isFocusable, isTabKey } from '../helpers/focus';

function isVisible(element: HTMLElement): boolean {
  if (element.closest('[hidden]')) return false;
  // Without a layout (tests) every element counts as shown.
  const laidOut = typeof document !== 'undefined' && document.documentElement.getClientRects().length > 0;
  if (!laidOut) return true;
  const check = (element as HTMLElement & { checkVisibility?: () => boolean }).checkVisibility;
  if (typeof check === 'function') return check.call(element);
  return element.getClientRects().length > 0;
}

export interface FocusTrap {
  focusables(): HTMLElement[];
  onKeydown(event: KeyboardEvent): boolean;
  autofocusTarget(): HTMLElement | null;
}

/** Keeps Tab and Shift+Tab inside `container`. */
export function useFocusTrap(container: MaybeRefOrGetter<HTMLElement | null | undefined>): FocusTrap {
  const focusables = (): HTMLElement[] => {
    const root = toValue(container);
    if (!root) return [];
    return [...root.querySelectorAll<HTMLElement>(focusableSelector)].filter(isVisible);
  };

  return {
    focusables,
    onKeydown(event) {
      if (!isTabKey(event)) return false;
      const list = focusables();
      if (list.length === 0) {
        event.preventDefault();
        return true;
      }
      const first = list[0]!;
      const last = list.at(-1)!;
      const active = document.activeElement as HTMLElement | null;
      const inside = active !== null && list.includes(active);
      if (event.shiftKey && (active === first || !inside)) {
        event.preventDefault();
        last.focus();
        return true;
      }
      if (!event.shiftKey && (active === last || !inside)) {
        event.preventDefault();
        first.focus();
        return true;
      }
      return false;
    },
    autofocusTarget() {
      const root = toValue(container);
      if (!root) return null;
      const marked = root.querySelector<HTMLElement>('[data-autofocus]');
      if (marked) {
        if (isFocusable(marked)) return marked;
        const inner = marked.querySelector<HTMLElement>(focusableSelector);
        if (inner) return inner;
      }
      return focusables()[0] ?? root;
    },
  };
}

/**
 * For an overlay (the palette, a menu): runs `focusFirst` when it mounts, and as
 * it goes gives the focus back to what had it before (`rememberFocus`), unless
 * the focus moved somewhere outside `overlay` meanwhile.
 */
export function useReturnFocus(focusFirst: () => void, overlay: Ref<HTMLElement | null>): void {
  let returnTo: FocusMemory | null = null;
  onMounted(() => {
    returnTo = rememberFocus();
    focusFirst();
  });
  // Before the overlay leaves the page, so the focus never passes through the body.
  onBeforeUnmount(() => returnTo?.giveBack(overlay.value));
}

// What counts as a row, and as the list holding rows, when the focus has to find
// the row after a removed one; and what may take the focus once its list is gone:
// the modal or floating panel around it, and the main view, which always remains.
const rowSelector = 'li, [role="row"], [role="option"], [role="treeitem"]';
const listSelector = 'ul, ol, [role="list"], [role="listbox"], [role="grid"], [role="rowgroup"], [role="tree"]';
const holderSelector = '[role="dialog"], [data-floating-panel], main';

const inPlace = (element: Element) => element.isConnected && element.closest('[inert]') === null;

/** The live rows of `list`, its own (not those of a list inside one of them). */
const rowsOf = (list: Element): HTMLElement[] =>
  [...list.querySelectorAll<HTMLElement>(rowSelector)].filter((row) => row.parentElement?.closest(listSelector) === list && inPlace(row));

const focusStopOf = (row: HTMLElement): HTMLElement | null =>
  row.hasAttribute('tabindex') ? row : (row.querySelector<HTMLElement>(focusableSelector) ?? null);

/** A place's own focus: itself when it takes one, else its first shown control. */
function focusTargetOf(place: HTMLElement): HTMLElement | null {
  if (place.hasAttribute('tabindex') || isFocusable(place)) return place;
  return [...place.querySelectorAll<HTMLElement>(focusableSelector)].find((each) => inPlace(each) && isVisible(each)) ?? null;
}

/**
 * Hands the focus to `place` (a list with `row`, the row now at the removed row's
 * place, or a panel or the main view with none). The place hears it first as a
 * "focus-handoff" event whose detail is the row: a list that selects its rows
 * takes it (preventDefault) to select that row as it focuses it, a panel or the
 * main view to focus what it shows first. Otherwise the row's focus stop, or the
 * place's own, takes the focus. Answers whether the focus is now inside `place`.
 */
function handOff(place: HTMLElement, row: HTMLElement | null): boolean {
  const taken = !place.dispatchEvent(new CustomEvent<HTMLElement | null>('focus-handoff', { detail: row, cancelable: true }));
  if (!taken) {
    const target = row ? focusStopOf(row) : focusTargetOf(place);
    if (target) focusKeepingSelection(target, { preventScroll: true });
  }
  const focused = document.activeElement;
  return focused !== null && focused !== document.body && place.contains(focused);
}

/**
 * Where the focus goes when the element that had it has left the page, or leaves
 * it later while holding the focus: the row that took its row's place in its list
 * (the next one still there, else the one before), else the list, else the modal
 * or floating panel around it, else the main view's screen, never the body. Taken
 * while the element is still in place; with no element, only the main view.
 */
function focusSuccessor(element: Element | null): { row: Element | null; fallBack(): void } {
  const row = element?.closest<HTMLElement>(rowSelector) ?? null;
  const list = row?.parentElement?.closest<HTMLElement>(listSelector) ?? null;
  const rows = list ? rowsOf(list) : [];
  const at = row ? rows.indexOf(row) : -1;
  const neighbours = [...rows.slice(at + 1), ...rows.slice(0, Math.max(0, at)).reverse()];
  const places: HTMLElement[] = [];
  for (let node = list ?? element?.parentElement ?? null; node; node = node.parentElement) {
    if (node === list || node.matches(holderSelector)) places.push(node);
  }
  return {
    row: at >= 0 ? row : null,
    fallBack() {
      if (at >= 0 && list && inPlace(list)) {
        const live = rowsOf(list);
        const next = neighbours.find((each) => live.includes(each)) ?? live[at] ?? live.at(-1);
        if (next && handOff(list, next)) return;
      }
      const screen = document.querySelector<HTMLElement>('main');
      const remaining = [...places, ...(screen && !places.includes(screen) ? [screen] : [])];
      for (const place of remaining) if (inPlace(place) && handOff(place, null)) return;
    },
  };
}

/** Whether the focus is nowhere, or inside `within`. */
function focusLostOr(within: Element | null): boolean {
  const focused = document.activeElement;
  return !focused || focused === document.body || !focused.isConnected || (within !== null && within.contains(focused));
}

interface FocusMemory {
  /** Gives the focus back, unless it has moved meanwhile to somewhere outside `from` (the overlay that goes). */
  giveBack(from?: Element | null): void;
}

/**
 * Remembers the focused element to give the focus back to it later. When that
 * element has gone by then, or its row (or the element itself) leaves afterwards
 * while it holds the focus (a confirmation that removes the row it was asked
 * from), the focus goes where `focusSuccessor` says.
 */
function rememberFocus(): FocusMemory {
  const focused = document.activeElement;
  const element = focused instanceof HTMLElement && focused !== document.body ? focused : null;
  const successor = focusSuccessor(element);
  return {
    giveBack(from = null) {
      if (!focusLostOr(from)) return;
      if (!element || !inPlace(element)) {
        successor.fallBack();
        return;
      }
      focusKeepingSelection(element);
      const watched = successor.row ?? element;
      // The row goes once the command that removes it has answered: watch until
      // then, or until the focus moves elsewhere.
      const watcher = new MutationObserver(() => {
        if (!focusLostOr(watched)) watcher.disconnect();
        else if (!inPlace(watched)) {
          watcher.disconnect();
          successor.fallBack();
        }
      });
      watcher.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['inert'] });
    },
  };
}

/**
 * A modal panel's focus (dialogs and sheets): its first control, or the panel,
 * takes the focus when it mounts and what had it gets it back when it goes
 * (`rememberFocus`: a row removed meanwhile hands it to the row now at its
 * place, else to what remains around it);
 * Tab stays inside; Escape runs `onEscape`; focus lost to nothing returns to
 * the panel. Bind `onKeydown` and `onFocusout` on the panel.
 */
export function useModalFocus(panel: Ref<HTMLElement | null>, onEscape: () => void) {
  const trap = useFocusTrap(panel);
  let returnTo: FocusMemory | null = null;
  onMounted(() => {
    returnTo = rememberFocus();
    trap.autofocusTarget()?.focus();
  });
  onUnmounted(() => returnTo?.giveBack());
  return {
    onKeydown(event: KeyboardEvent): void {
      if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        onEscape();
      } else if (isTabKey(event) && trap.onKeydown(event)) {
        event.stopPropagation();
      }
    },
    onFocusout(event: FocusEvent): void {
      if (event.relatedTarget) return;
      void nextTick(() => {
        const focused = document.activeElement;
        if (!focused || focused === document.body) panel.value?.focus();
      });
    },
  };
}
