// A virtual list of fixed-height rows over a scroll container: only the rows
// in view (and an overscan on each side) exist as elements.
import { computed, onMounted, onUnmounted, ref, toValue, watch, type MaybeRefOrGetter, type Ref } from 'vue';
import {
  leadingRange,
  rowsInView,
  sameRange,
  scrollTargetFor,
  visibleRange,
  type LeadingRule,
  type ScrollAlign,
  type VirtualRange,
} from '../model/virtualRange';

export interface VirtualRowsOptions {
  rowHeight: number;
  count: MaybeRefOrGetter<number>;
  overscan?: number;
  /** Rows the range moves by at a time (see `visibleRange`); 1 by default. */
  step?: number;
  /** A range that moves ahead of the scroll (see `leadingRange`) in place of `overscan` and `step`. */
  lead?: LeadingRule;
}

export function useVirtualRows(container: Ref<HTMLElement | null>, options: VirtualRowsOptions) {
  const overscan = options.overscan ?? 10;
  const step = options.step ?? 1;
  const scrollTop = ref(0);
  const viewportHeight = ref(0);
  const count = computed(() => toValue(options.count));
  // The same range object while the bounds hold, so a scroll within a row renders nothing.
  let lastRange: VirtualRange = { start: 0, end: 0 };
  let lastHeight = 0;
  const nextRange = (): VirtualRange => {
    if (!options.lead) return visibleRange(count.value, options.rowHeight, scrollTop.value, viewportHeight.value, overscan, step);
    const height = Math.max(0, viewportHeight.value);
    // A new view height centres the range again.
    const previous = height === lastHeight && lastRange.end > lastRange.start ? lastRange : null;
    lastHeight = height;
    const view = rowsInView(options.rowHeight, scrollTop.value, height);
    return leadingRange(count.value, view.start, view.end, previous, options.lead);
  };
  const range = computed(() => {
    lastRange = sameRange(lastRange, nextRange());
    return lastRange;
  });
  const totalHeight = computed(() => Math.max(0, count.value) * options.rowHeight);

  function measure(): void {
    const element = container.value;
    if (!element) return;
    scrollTop.value = element.scrollTop;
    viewportHeight.value = element.clientHeight;
  }

  const onScroll = () => measure();
  const rowTop = (index: number) => index * options.rowHeight;
  const isVisible = (index: number) =>
    rowTop(index) >= scrollTop.value && rowTop(index) + options.rowHeight <= scrollTop.value + viewportHeight.value;

  function scrollToIndex(index: number, align: ScrollAlign = 'nearest'): void {
    const element = container.value;
    if (!element) return;
    measure();
    const target = scrollTargetFor(index, align, options.rowHeight, scrollTop.value, viewportHeight.value);
    if (target === null) return;
    element.scrollTop = target;
    measure();
  }

  // The container may come later than the list (after its placeholder rows) and go again.
  let observer: ResizeObserver | null = null;
  function observe(element: HTMLElement | null): void {
    observer?.disconnect();
    observer = null;
    measure();
    if (element && typeof ResizeObserver !== 'undefined') {
      observer = new ResizeObserver(measure);
      observer.observe(element);
    }
  }
  onMounted(() => {
    observe(container.value);
    watch(container, observe, { flush: 'post' });
  });
  onUnmounted(() => observer?.disconnect());

  return { range, totalHeight, scrollTop, viewportHeight, onScroll, measure, rowTop, isVisible, scrollToIndex };
}
