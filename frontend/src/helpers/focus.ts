// Keys and elements as the focus sees them.

/** The elements that take the focus by Tab or a click. */
export const focusableSelector = [
  'a[href]',
  'button:not(:disabled)',
  'input:not(:disabled):not([type="hidden"])',
  'select:not(:disabled)',
  'textarea:not(:disabled)',
  '[tabindex]:not([tabindex="-1"])',
].join(', ');

/**
 * Tab or Shift+Tab. WebKitGTK gives Shift+Tab (GTK's ISO_Left_Tab) the key
 * "Unidentified"; its code is still "Tab".
 */
export function isTabKey(event: KeyboardEvent): boolean {
  return event.key === 'Tab' || (event.key === 'Unidentified' && event.code === 'Tab');
}

export function isFocusable(element: Element): boolean {
  return element instanceof HTMLElement && element.matches(focusableSelector);
}

/** A press inside a panel that misses every focusable element keeps the focus where it is. */
export function keepFocusOnMousedown(event: MouseEvent): void {
  const target = event.target;
  if (!(target instanceof Element)) return;
  // A press beyond the client area lands on the element's scroll bar.
  if (target instanceof HTMLElement) {
    const rect = target.getBoundingClientRect();
    const x = event.clientX - rect.left - target.clientLeft;
    const y = event.clientY - rect.top - target.clientTop;
    if (x > target.clientWidth || y > target.clientHeight) return;
  }
  let node: Element | null = target;
  while (node && node !== event.currentTarget) {
    if (isFocusable(node)) return;
    node = node.parentElement;
  }
  if (node instanceof Element && isFocusable(node)) return;
  event.preventDefault();
}

/**
 * Focuses `element` and keeps the page's text selection: the engine clears a
 * selection when the focus moves to an element outside it, so a menu over
 * selected text would otherwise leave nothing to copy once it closes.
 */
export function focusKeepingSelection(element: HTMLElement, options?: FocusOptions): void {
  const selection = typeof window === 'undefined' ? null : window.getSelection();
  const kept =
    selection && !selection.isCollapsed && selection.anchorNode && selection.focusNode
      ? ([selection.anchorNode, selection.anchorOffset, selection.focusNode, selection.focusOffset] as const)
      : null;
  element.focus(options);
  if (!kept || !selection || !kept[0].isConnected || !kept[2].isConnected) return;
  const same =
    selection.anchorNode === kept[0] &&
    selection.anchorOffset === kept[1] &&
    selection.focusNode === kept[2] &&
    selection.focusOffset === kept[3];
  if (!same) selection.setBaseAndExtent(...kept);
}

/**
 * Whether no element holds the focus: none, the page's body, or the main view
 * itself (marked `data-screen-host`), which holds it only while the frame waits
 * for its screen to take it.
 */
export function focusIsNowhere(): boolean {
  const focused = typeof document === 'undefined' ? null : document.activeElement;
  return !focused || focused === document.body || focused.hasAttribute('data-screen-host');
}
