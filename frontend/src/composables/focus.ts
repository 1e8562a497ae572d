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

/**
 * A modal panel's focus (dialogs and sheets): its first control, or the panel,
 * takes the focus when it mounts and what had it gets it back when it goes;
 * Tab stays inside; Escape runs `onEscape`; focus lost to nothing returns to
 * the panel. Bind `onKeydown` and `onFocusout` on the panel.
 */
export function useModalFocus(panel: Ref<HTMLElement | null>, onEscape: () => void) {
  const trap = useFocusTrap(panel);
  let returnFocusTo: Element | null = null;
  onMounted(() => {
    returnFocusTo = document.activeElement;
    trap.autofocusTarget()?.focus();
  });
  onUnmounted(() => {
    if (returnFocusTo instanceof HTMLElement && returnFocusTo.isConnected) returnFocusTo.focus();
  });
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
