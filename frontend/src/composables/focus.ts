import { nextTick, onMounted, onUnmounted, toValue, type MaybeRefOrGetter, type Ref } from 'vue';
import { focusableSelector, isFocusable, isTabKey } from '../helpers/focus';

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
 * For an overlay: runs `focusFirst` when it mounts, and when it goes gives
 * focus back to what had it before, unless focus moved somewhere else meanwhile.
 */
export function useReturnFocus(focusFirst: () => void): void {
  let returnTo: Element | null = null;
  onMounted(() => {
    returnTo = document.activeElement;
    focusFirst();
  });
  onUnmounted(() => {
    const focused = document.activeElement;
    const lost = !focused || focused === document.body || !focused.isConnected;
    if (lost && returnTo instanceof HTMLElement && returnTo.isConnected) returnTo.focus();
  });
}

// What counts as a row of a list when the focus has to find the row after a removed one.
const listRowSelector = 'li, [role="row"], [role="option"], [role="treeitem"]';

const liveRows = (list: Element): HTMLElement[] =>
  [...list.children].filter(
    (child): child is HTMLElement => child instanceof HTMLElement && child.matches(listRowSelector) && child.closest('[inert]') === null,
  );

const focusStopOf = (row: HTMLElement): HTMLElement | null =>
  row.hasAttribute('tabindex') ? row : (row.querySelector<HTMLElement>(focusableSelector) ?? null);

/**
 * Where the focus goes when the element that had it has left the page, or leaves
 * it later while holding the focus: the row that took its row's place in the
 * list (the next one, else the new last one), else the modal panel around it (a
 * sheet), else nowhere. Taken while the element is still in place.
 */
function focusSuccessor(element: Element): { row: Element | null; fallBack(): void } {
  const row = element.closest(listRowSelector);
  const list = row?.parentElement ?? null;
  const index = row && list ? liveRows(list).indexOf(row as HTMLElement) : -1;
  const holder = element.closest<HTMLElement>('[role="dialog"]');
  return {
    row: index >= 0 ? row : null,
    fallBack() {
      const rows = list?.isConnected && index >= 0 ? liveRows(list) : [];
      const next = rows[index] ?? rows.at(-1);
      const target = (next && focusStopOf(next)) ?? (holder?.isConnected ? holder : null);
      target?.focus();
    },
  };
}

/** Whether the focus is nowhere, or inside `within`. */
function focusLostOr(within: Element | null): boolean {
  const focused = document.activeElement;
  return !focused || focused === document.body || !focused.isConnected || (within !== null && within.contains(focused));
}

const inPlace = (element: Element) => element.isConnected && element.closest('[inert]') === null;

/**
 * Remembers the focused element to give the focus back to it later. When that
 * element has gone by then, or its row leaves the list afterwards while it holds
 * the focus (a confirmation that removes the row it was asked from), the focus
 * goes to the row after it, else to the sheet around it.
 */
function rememberFocus(): { giveBack(): void } {
  const element = document.activeElement;
  if (!(element instanceof HTMLElement) || element === document.body) return { giveBack: () => undefined };
  const successor = focusSuccessor(element);
  return {
    giveBack() {
      if (!inPlace(element)) {
        if (focusLostOr(null)) successor.fallBack();
        return;
      }
      element.focus();
      const row = successor.row;
      if (!row) return;
      // The row goes once the command that removes it has answered: watch until
      // then, or until the focus moves elsewhere.
      const watcher = new MutationObserver(() => {
        if (!focusLostOr(row)) watcher.disconnect();
        else if (!inPlace(row)) {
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
 * (`rememberFocus`: a row removed meanwhile hands it to the next row);
 * Tab stays inside; Escape runs `onEscape`; focus lost to nothing returns to
 * the panel. Bind `onKeydown` and `onFocusout` on the panel.
 */
export function useModalFocus(panel: Ref<HTMLElement | null>, onEscape: () => void) {
  const trap = useFocusTrap(panel);
  let returnTo: { giveBack(): void } | null = null;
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
