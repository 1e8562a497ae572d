/**
 * The click handler of a button that may be marked unavailable: such a button
 * keeps its focus and tooltip but acts on nothing.
 */
export function clickUnlessUnavailable(unavailable: () => string, click: (event: MouseEvent) => void) {
  return (event: MouseEvent) => {
    if (unavailable()) {
      event.preventDefault();
      event.stopImmediatePropagation();
      return;
    }
    click(event);
  };
}
