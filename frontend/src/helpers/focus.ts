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
