import { nextTick, onBeforeUnmount, onMounted, onUnmounted, toValue, type MaybeRefOrGetter, type Ref } from 'vue';
import { focusIsNowhere, focusKeepingSelection, focusableSelector, isFocusable, isTabKey } from '../helpers/focus';
import { rowAtPlace } from '../model/rowPlace';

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

// What counts as a row, and as the list holding rows, when the focus has to find
// the row after a removed one; and what may take the focus once its list is gone:
// the modal or floating panel around it, a part of a screen that keeps the focus
// of a list it shows (marked data-focus-holder: its first control takes it), and
// the main view, which always remains.
const rowSelector = 'li, [role="row"], [role="option"], [role="treeitem"], [role="tab"]';
const listSelector = 'ul, ol, [role="list"], [role="listbox"], [role="grid"], [role="rowgroup"], [role="tree"], [role="tablist"]';
const holderSelector = '[role="dialog"], [data-floating-panel], [data-focus-holder], main';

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

// The modals open now, the last opened on top. The focus belongs inside the top
// one: whatever moves it behind (an opener that focuses its button once the
// modal is shown, a screen that focuses its list late) sends it back in, to
// where it was in there, by the rule of `focusSuccessor` when that cannot take it.
interface OpenModal {
  panel: HTMLElement;
  /** What had the focus last inside it. */
  last: HTMLElement | null;
  /** Focuses its first target. */
  autofocus(): void;
}
const openModals: OpenModal[] = [];
let redirecting = false;

const topModal = (): OpenModal | null => {
  const top = openModals.at(-1);
  return top && top.panel.isConnected ? top : null;
};

function keepFocusInModal(event: FocusEvent): void {
  const top = topModal();
  const target = event.target;
  if (!top || !(target instanceof HTMLElement)) return;
  if (top.panel.contains(target)) {
    top.last = target;
    return;
  }
  // A menu opened from inside the modal lives at the end of the page.
  if (redirecting || target.closest('[role="menu"]')) return;
  redirecting = true;
  try {
    const last = top.last;
    if (last && inPlace(last) && top.panel.contains(last)) last.focus();
    if (!top.panel.contains(document.activeElement)) {
      if (last) focusSuccessor(last).fallBack();
      else top.autofocus();
    }
  } finally {
    redirecting = false;
  }
}

/** Makes `panel` the top modal until the answered release. */
function holdModal(panel: HTMLElement, autofocus: () => void): () => void {
  const entry: OpenModal = { panel, last: null, autofocus };
  if (openModals.length === 0) document.addEventListener('focusin', keepFocusInModal, true);
  openModals.push(entry);
  return () => {
    const at = openModals.indexOf(entry);
    if (at >= 0) openModals.splice(at, 1);
    if (openModals.length === 0) document.removeEventListener('focusin', keepFocusInModal, true);
  };
}

interface FocusSuccessor {
  /** Gives the focus to the first place of the rule that can take it. */
  fallBack(): void;
}

/**
 * Where the focus goes when the element that had it has left the page, or can
 * no longer hold it: its own row while that row remains, else the row that took
 * its row's place in its list (the next one still there, else the one before),
 * else the list, else the modal, floating panel or focus holder around it, else
 * the main view's screen, never the body; while a modal is open, only what lies
 * inside the top one, else its first target. Taken while the element is still
 * in place; with no element, only the main view.
 */
function focusSuccessor(element: Element | null): FocusSuccessor {
  const row = element?.closest<HTMLElement>(rowSelector) ?? null;
  const list = row?.parentElement?.closest<HTMLElement>(listSelector) ?? null;
  const rows = list ? rowsOf(list) : [];
  const at = row ? rows.indexOf(row) : -1;
  const places: HTMLElement[] = [];
  for (let node = list ?? element?.parentElement ?? null; node; node = node.parentElement) {
    if (node === list || node.matches(holderSelector)) places.push(node);
  }
  return {
    fallBack() {
      const modal = topModal();
      const reachable = (place: HTMLElement) => inPlace(place) && (!modal || modal.panel.contains(place));
      if (at >= 0 && list && reachable(list)) {
        const next = rowAtPlace(rows, rowsOf(list), row!);
        if (next && handOff(list, next)) return;
      }
      const screen = modal ? null : document.querySelector<HTMLElement>('main');
      const remaining = [...places, ...(screen && !places.includes(screen) ? [screen] : [])];
      for (const place of remaining) if (reachable(place) && handOff(place, null)) return;
      modal?.autofocus();
    },
  };
}

/** Whether the focus is nowhere (an element gone or inert holds it no more), or inside `within`. */
function focusLostOr(within: Element | null): boolean {
  const focused = document.activeElement;
  return !focused || focused === document.body || !inPlace(focused) || (within !== null && within.contains(focused));
}

interface FocusMemory {
  /** Gives the focus back, unless it has moved meanwhile to somewhere outside `from` (the overlay that goes). */
  giveBack(from?: Element | null): void;
}

/**
 * Remembers the focused element to give the focus back to it later; when that
 * element has gone by then, the focus goes where `focusSuccessor` says. (When it
 * goes later, while it holds the focus again, the frame's `useFocusKeeper` sees
 * to it.)
 */
function rememberFocus(): FocusMemory {
  const focused = document.activeElement;
  const element = focused instanceof HTMLElement && focused !== document.body ? focused : null;
  const successor = focusSuccessor(element);
  return {
    giveBack(from = null) {
      if (!focusLostOr(from)) return;
      // An element that cannot take the focus now (a button disabled while its
      // command runs) leaves it to its row.
      if (element && inPlace(element)) focusKeepingSelection(element);
      if (document.activeElement !== element) successor.fallBack();
    },
  };
}

/**
 * For an overlay (the palette, a menu): runs `focusFirst` when it mounts, and as
 * it goes gives the focus back to what had it before (`rememberFocus`), unless
 * the focus moved somewhere outside `overlay` meanwhile. A `modal` overlay holds
 * the focus inside itself while it is on top.
 */
export function useReturnFocus(focusFirst: () => void, overlay: Ref<HTMLElement | null>, modal = false): void {
  let returnTo: FocusMemory | null = null;
  let release: (() => void) | null = null;
  onMounted(() => {
    returnTo = rememberFocus();
    if (modal && overlay.value) release = holdModal(overlay.value, focusFirst);
    focusFirst();
  });
  // Before the overlay leaves the page, so the focus never passes through the body.
  onBeforeUnmount(() => {
    release?.();
    returnTo?.giveBack(overlay.value);
  });
}

/**
 * A modal panel's focus (dialogs and sheets): its first control, or the panel,
 * takes the focus when it mounts and what had it gets it back when it goes
 * (`rememberFocus`: a row removed meanwhile hands it to the row now at its
 * place, else to what remains around it); while it is the top modal the focus
 * stays inside; Tab stays inside; Escape runs `onEscape`; focus lost to nothing
 * returns to the panel. Bind `onKeydown` and `onFocusout` on the panel.
 */
export function useModalFocus(panel: Ref<HTMLElement | null>, onEscape: () => void) {
  const trap = useFocusTrap(panel);
  let returnTo: FocusMemory | null = null;
  let release: (() => void) | null = null;
  onMounted(() => {
    returnTo = rememberFocus();
    const autofocus = () => trap.autofocusTarget()?.focus();
    if (panel.value) release = holdModal(panel.value, autofocus);
    autofocus();
  });
  onUnmounted(() => {
    release?.();
    returnTo?.giveBack();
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

/**
 * The frame's one keeper of the focus while a screen is shown: when the focused
 * element leaves the page (it, its row or its list removed, or made inert) or
 * the focus falls to nothing under it (a control disabled or hidden), the focus
 * goes where `focusSuccessor` says. It goes at once, as the render that removed
 * it ends: what a screen focuses later (its own row, a dialog's field) is then
 * its own choice, and a screen that takes a focus it finds lost (a list that
 * appears) finds it kept. A press of the pointer on nothing takes the focus away
 * by the user's choice, and is left so.
 */
export function useFocusKeeper(): void {
  let tracked: HTMLElement | null = null;
  let successor: FocusSuccessor | null = null;
  let pointerDown = false;
  let scheduled = false;
  // A focus on its way to another element (a focusout that names it, whose focusin
  // has not come yet): what its leaving takes away (a panel closed as the focus
  // leaves it) is no loss, and the move is left to end.
  let moving = false;
  // Only the focused element's own line of ancestors: a row or list removed around
  // it is a change of their children, and nothing else in the page is looked at.
  const observer = typeof MutationObserver === 'undefined' ? null : new MutationObserver(onMutations);
  const watched = { childList: true, attributes: true, attributeFilter: ['inert', 'hidden'] };

  function follow(element: HTMLElement | null): void {
    tracked = element;
    successor = element ? focusSuccessor(element) : null;
    observer?.disconnect();
    if (!element || !observer) return;
    observer.observe(element, { attributes: true, attributeFilter: ['inert', 'hidden'] });
    for (let node = element.parentElement; node; node = node.parentElement) observer.observe(node, watched);
  }

  function onMutations(): void {
    if (!tracked) return;
    // Rows came or went around it: its place is taken anew.
    if (inPlace(tracked)) successor = focusSuccessor(tracked);
    else if (!moving) recover();
  }

  function recover(): void {
    if (successor && focusLostOr(null)) successor.fallBack();
  }
  // A focus lost to a control disabled or hidden is seen in the engine's next
  // style update, outside any render: it goes once that event is over.
  function schedule(): void {
    if (scheduled) return;
    scheduled = true;
    queueMicrotask(() => {
      scheduled = false;
      recover();
    });
  }

  function onFocusin(event: FocusEvent): void {
    moving = false;
    if (event.target instanceof HTMLElement) follow(event.target);
  }
  function onFocusout(event: FocusEvent): void {
    if (event.relatedTarget !== null) {
      moving = true;
      // A move that never arrives (its target gone meanwhile) is a loss after all.
      setTimeout(() => {
        if (!moving) return;
        moving = false;
        recover();
      });
      return;
    }
    if (event.target !== tracked || !tracked) return;
    if (pointerDown) {
      follow(null);
      return;
    }
    // A control disabled or hidden is still in its row; one made inert was seen go.
    if (inPlace(tracked)) successor = focusSuccessor(tracked);
    schedule();
  }
  const onPointerdown = () => (pointerDown = true);
  const onPointerup = () => (pointerDown = false);

  onMounted(() => {
    document.addEventListener('focusin', onFocusin, true);
    document.addEventListener('focusout', onFocusout, true);
    document.addEventListener('pointerdown', onPointerdown, true);
    document.addEventListener('pointerup', onPointerup, true);
    document.addEventListener('pointercancel', onPointerup, true);
    const focused = document.activeElement;
    if (focused instanceof HTMLElement && focused !== document.body) follow(focused);
  });
  onUnmounted(() => {
    observer?.disconnect();
    document.removeEventListener('focusin', onFocusin, true);
    document.removeEventListener('focusout', onFocusout, true);
    document.removeEventListener('pointerdown', onPointerdown, true);
    document.removeEventListener('pointerup', onPointerup, true);
    document.removeEventListener('pointercancel', onPointerup, true);
  });
}

/**
 * The frame's move of the focus into the main view's screen: `take` (the
 * screen's own focus) is asked at once, and again each time the screen draws
 * anew, until the focus lands anywhere but on `host` (the screen took it, or
 * the user put it elsewhere) or another move begins. A screen whose list has
 * not come yet (a change set still loading) takes the focus when its rows do;
 * meanwhile `host`, the main view (marked `data-screen-host`), holds a focus
 * that would be nowhere, so neither the body nor the first control the screen
 * shows gets it. Answers
 * the move: with `onlyWhenUnfocused` it begins only while the focus is nowhere.
 */
export function useFocusInto(
  host: MaybeRefOrGetter<HTMLElement | null | undefined>,
  take: () => void,
): (onlyWhenUnfocused?: boolean) => void {
  let pending = false;
  let scheduled = false;
  const observer = typeof MutationObserver === 'undefined' ? null : new MutationObserver(schedule);
  const nowhere = () => focusIsNowhere() || !inPlace(document.activeElement!);

  function stop(): void {
    pending = false;
    observer?.disconnect();
  }
  function attempt(): void {
    const element = toValue(host);
    if (!pending || !element?.isConnected) return;
    take();
    if (nowhere()) element.focus({ preventScroll: true });
  }
  function schedule(): void {
    if (scheduled) return;
    scheduled = true;
    const next = typeof requestAnimationFrame === 'function' ? requestAnimationFrame : (run: () => void) => setTimeout(run);
    next(() => {
      scheduled = false;
      attempt();
    });
  }
  function onFocusin(event: FocusEvent): void {
    if (pending && event.target !== toValue(host)) stop();
  }

  onMounted(() => {
    document.addEventListener('focusin', onFocusin, true);
    // A press puts the focus where the user chose, or nowhere by choice.
    document.addEventListener('pointerdown', stop, true);
  });
  onUnmounted(() => {
    stop();
    document.removeEventListener('focusin', onFocusin, true);
    document.removeEventListener('pointerdown', stop, true);
  });

  return (onlyWhenUnfocused = false) => {
    if (onlyWhenUnfocused && !nowhere()) return;
    const element = toValue(host);
    if (!element) return;
    pending = true;
    observer?.disconnect();
    observer?.observe(element, { childList: true, subtree: true });
    attempt();
  };
}
