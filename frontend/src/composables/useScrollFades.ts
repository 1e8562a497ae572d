// A row that scrolls sideways with its scrollbar hidden: which of its edges
// hide content (the row fades them), a focused control scrolled clear of the
// fades, and a vertical wheel turn that scrolls the row sideways.
import { onMounted, onUnmounted, ref, type Ref } from 'vue';

/** The width of each edge's fade, in px, as the row's style draws it (`--fade`). */
const fadeWidth = 24;

export function useScrollFades(row: Ref<HTMLElement | null>) {
  const fadeStart = ref(false);
  const fadeEnd = ref(false);

  function update(): void {
    const element = row.value;
    if (!element) return;
    fadeStart.value = element.scrollLeft > 1;
    fadeEnd.value = element.scrollLeft + element.clientWidth < element.scrollWidth - 1;
  }

  /** Scrolls the row's item holding `target` (the item, not the focused button inside it) out from under the fades. */
  function reveal(target: EventTarget | null): void {
    const element = row.value;
    if (!element || !(target instanceof Element) || target === element || !element.contains(target)) return;
    let item = target;
    while (item.parentElement && item.parentElement !== element) item = item.parentElement;
    const box = element.getBoundingClientRect();
    const shown = item.getBoundingClientRect();
    if (shown.left < box.left + fadeWidth) element.scrollLeft -= box.left + fadeWidth - shown.left;
    else if (shown.right > box.right - fadeWidth) element.scrollLeft += shown.right - box.right + fadeWidth;
    update();
  }

  function onWheel(event: WheelEvent): void {
    const element = row.value;
    if (!element || event.deltaX !== 0 || event.deltaY === 0 || element.scrollWidth <= element.clientWidth) return;
    const lines = event.deltaMode === WheelEvent.DOM_DELTA_LINE ? 16 : 1;
    element.scrollLeft += event.deltaY * lines;
    event.preventDefault();
  }
  const onFocusIn = (event: FocusEvent) => reveal(event.target);

  // The row's width, each item's width (a label in another language, an
  // author's name) and the items themselves (a chip that comes or goes) move
  // its ends.
  let sizes: ResizeObserver | null = null;
  let items: MutationObserver | null = null;
  function observeItems(): void {
    const element = row.value;
    if (!element || !sizes) return;
    sizes.disconnect();
    sizes.observe(element);
    for (const item of element.children) sizes.observe(item);
  }
  onMounted(() => {
    const element = row.value;
    if (!element) return;
    element.addEventListener('scroll', update, { passive: true });
    element.addEventListener('wheel', onWheel, { passive: false });
    element.addEventListener('focusin', onFocusIn);
    if (typeof ResizeObserver !== 'undefined') {
      sizes = new ResizeObserver(update);
      observeItems();
    }
    if (typeof MutationObserver !== 'undefined') {
      items = new MutationObserver(() => {
        observeItems();
        update();
      });
      items.observe(element, { childList: true });
    }
    update();
  });
  onUnmounted(() => {
    sizes?.disconnect();
    items?.disconnect();
    const element = row.value;
    element?.removeEventListener('scroll', update);
    element?.removeEventListener('wheel', onWheel);
    element?.removeEventListener('focusin', onFocusIn);
  });

  return { fadeStart, fadeEnd, update };
}
