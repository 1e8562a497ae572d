// The diff rows' geometry: the rows' tops from their text lengths, the row at
// a pixel, the drawn range (moved in blocks), the lines in sight for the
// colours, and the horizontal reach of unwrapped lines. Nothing here reads the
// layout while scrolling: the sizes come from `measure`, run on resize.
import { computed, ref, watch, type ComputedRef, type ShallowRef } from 'vue';
import { blockRange, sameRange, type VirtualRange } from '../../../model/virtualRange';
import type { LinesInSight } from '../../../composables/diff/useHighlight';
import type { DiffLayout, DiffLine, DiffRowData } from '../../../model/diff/rows';
import { rowHeight, widestRow } from '../../../model/diff/segments';

const NUMBER_COLUMN = 44;
const MARKER_COLUMN = 22;
const OVERSCAN = 10;
/**
 * Rows the drawn range moves by at a time: a scroll within a block draws nothing
 * new. Side by side, a block of 16 rows of coloured text is more than a frame
 * takes in at a steady scroll, and blocks of 4 come in too often.
 */
const DRAW_STEP = 8;

export function useDiffGeometry(
  rows: ComputedRef<DiffRowData[]>,
  layout: ComputedRef<DiffLayout>,
  wrap: ComputedRef<boolean>,
  tabWidth: () => number,
  linesInSight: ShallowRef<LinesInSight | null>,
) {
  const body = ref<HTMLElement | null>(null);
  const probe = ref<HTMLElement | null>(null);
  const strip = ref<HTMLElement | null>(null);
  const bodyWidth = ref(0);
  const viewHeight = ref(0);
  const charWidth = ref(7.2);
  const measured = ref(false);
  const scrollTop = ref(0);
  const offsetX = ref(0);

  const codeWidth = computed(() => {
    const width = bodyWidth.value;
    if (layout.value === 'unified') return Math.max(0, width - 2 * NUMBER_COLUMN - MARKER_COLUMN);
    return Math.max(0, (width - 2 * (NUMBER_COLUMN + MARKER_COLUMN)) / 2);
  });
  const columns = computed(() => (measured.value ? Math.max(20, Math.floor(codeWidth.value / charWidth.value)) : 120));

  const tops = computed(() => {
    const list = rows.value;
    const sums = new Float64Array(list.length + 1);
    for (let i = 0; i < list.length; i++) sums[i + 1] = sums[i]! + rowHeight(list[i]!, wrap.value, columns.value);
    return sums;
  });
  const totalHeight = computed(() => topOf(rows.value.length));
  function topOf(index: number): number {
    return tops.value[index] ?? 0;
  }
  function rowOf(index: number): DiffRowData {
    return rows.value[index]!;
  }

  /** The index of the row that holds pixel `y`. */
  function rowAt(y: number): number {
    const sums = tops.value;
    let low = 0;
    let high = rows.value.length - 1;
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (sums[middle]! <= y) low = middle;
      else high = middle - 1;
    }
    return Math.max(0, low);
  }

  /** The first row whose bottom is below the top of the view. */
  function topRowIndex(): number {
    const at = body.value?.scrollTop ?? 0;
    for (let i = rowAt(at); i < rows.value.length; i++) if (topOf(i + 1) > at) return i;
    return 0;
  }

  // The same range object while its bounds hold, so a scroll within a block
  // neither rebuilds the drawn list nor renders the rows again.
  let lastDrawnRange: VirtualRange = { start: 0, end: 0 };
  const drawnRange = computed(() => {
    const count = rows.value.length;
    const first = count === 0 ? 0 : rowAt(scrollTop.value);
    const last = count === 0 ? -1 : rowAt(scrollTop.value + Math.max(viewHeight.value, 1) - 0.5);
    lastDrawnRange = sameRange(lastDrawnRange, blockRange(count, first, last + 1, OVERSCAN, DRAW_STEP));
    return lastDrawnRange;
  });

  /** The old and new line numbers the drawn rows hold. */
  function linesOfRange(range: VirtualRange): LinesInSight {
    let oldFirst = Infinity;
    let oldLast = -Infinity;
    let newFirst = Infinity;
    let newLast = -Infinity;
    const take = (line: DiffLine | null | undefined) => {
      if (!line) return;
      if (line.oldNumber !== null) {
        oldFirst = Math.min(oldFirst, line.oldNumber);
        oldLast = Math.max(oldLast, line.oldNumber);
      }
      if (line.newNumber !== null) {
        newFirst = Math.min(newFirst, line.newNumber);
        newLast = Math.max(newLast, line.newNumber);
      }
    };
    for (let index = range.start; index < range.end; index++) {
      const row = rows.value[index];
      if (!row) continue;
      if (row.kind === 'line' || row.kind === 'context') take(row.line);
      else if (row.kind === 'pair') {
        take(row.left);
        take(row.right);
      }
    }
    return {
      old: oldFirst <= oldLast ? { start: oldFirst, end: oldLast } : null,
      new: newFirst <= newLast ? { start: newFirst, end: newLast } : null,
    };
  }
  watch([drawnRange, rows], ([range]) => (linesInSight.value = linesOfRange(range)), { immediate: true });

  const widest = computed(() => widestRow(rows.value, tabWidth()));
  const renderedWidest = ref(0);
  const reach = computed(() => {
    if (wrap.value) return 0;
    const need = Math.max((widest.value + 1) * charWidth.value, renderedWidest.value + charWidth.value);
    return Math.max(0, Math.ceil(need - codeWidth.value));
  });

  function measure() {
    const element = body.value;
    if (!element) return;
    bodyWidth.value = element.clientWidth;
    viewHeight.value = element.clientHeight;
    const width = probe.value?.getBoundingClientRect().width ?? 0;
    if (width > 0) {
      charWidth.value = width;
      measured.value = true;
    }
  }

  function measureRendered() {
    let widestText = 0;
    for (const text of body.value?.querySelectorAll<HTMLElement>('.diff-line__text') ?? [])
      widestText = Math.max(widestText, text.scrollWidth);
    renderedWidest.value = Math.max(renderedWidest.value, widestText);
  }

  function setOffset(value: number) {
    offsetX.value = Math.round(Math.min(Math.max(0, value), reach.value));
    if (strip.value && Math.abs(strip.value.scrollLeft - offsetX.value) > 0.5) strip.value.scrollLeft = offsetX.value;
  }

  return {
    rows,
    body,
    probe,
    strip,
    bodyWidth,
    charWidth,
    scrollTop,
    offsetX,
    codeWidth,
    totalHeight,
    topOf,
    rowOf,
    rowAt,
    topRowIndex,
    drawnRange,
    renderedWidest,
    reach,
    measure,
    measureRendered,
    setOffset,
  };
}

export type DiffGeometry = ReturnType<typeof useDiffGeometry>;

/**
 * What the sections of the diff rows tell each other between events: plain
 * fields, read in the scroll path without making it reactive.
 */
export interface DiffViewNotes {
  /** The next scroll event is the program's own. */
  programmaticScroll: boolean;
  /** Pixels the reader scrolled since find revealed a match. */
  scrolledSinceReveal: number;
  /** The reader scrolled this file. */
  userScrolled: boolean;
  /** The reader opened a gap in this file. */
  gapOpened: boolean;
}

export const freshViewNotes = (): DiffViewNotes => ({
  programmaticScroll: false,
  scrolledSinceReveal: Infinity,
  userScrolled: false,
  gapOpened: false,
});
