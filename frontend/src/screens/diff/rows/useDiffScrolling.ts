// Scrolling the diff rows: the reader's scroll, the program's (told apart so
// a reveal is not taken for the reader moving on), the horizontal offset of
// unwrapped lines, and the hunk and symbol stops with their shortcuts.
import type { ComputedRef } from 'vue';
import { useShortcut } from '../../../composables/shortcuts';
import type { ChangedSymbol } from '../../../model/diff/changedSymbols';
import { lastIndexWhere, type DiffRowData } from '../../../model/diff/rows';
import { useReviewStore } from '../../../stores/review/store';
import type { DiffGeometry, DiffViewNotes } from './useDiffGeometry';

export function useDiffScrolling(
  geometry: DiffGeometry,
  notes: DiffViewNotes,
  rows: ComputedRef<DiffRowData[]>,
  wrap: ComputedRef<boolean>,
  changedSymbols: ComputedRef<readonly ChangedSymbol[]>,
  /** The reader scrolled away from a revealed match. */
  onScrolledAway: () => void,
) {
  const review = useReviewStore();
  const { body, strip, scrollTop, offsetX, reach, totalHeight, topOf, setOffset } = geometry;

  function onScroll() {
    const element = body.value;
    if (!element) return;
    const moved = Math.abs(element.scrollTop - scrollTop.value);
    scrollTop.value = element.scrollTop;
    if (notes.programmaticScroll) notes.programmaticScroll = false;
    else {
      notes.userScrolled = true;
      review.currentSymbol = null;
      if (moved > 1) {
        notes.scrolledSinceReveal += moved;
        if (notes.scrolledSinceReveal > 1) onScrolledAway();
      }
    }
  }

  function scrollToY(y: number) {
    const element = body.value;
    if (!element) return;
    const clamped = Math.max(0, Math.min(y, totalHeight.value - element.clientHeight));
    if (Math.abs(element.scrollTop - clamped) < 0.5) return;
    notes.programmaticScroll = true;
    element.scrollTop = clamped;
    scrollTop.value = element.scrollTop;
  }

  function onWheel(event: WheelEvent) {
    if (wrap.value || reach.value <= 0) return;
    const unit = event.deltaMode === 1 ? 20 : 1;
    const horizontal = Math.abs(event.deltaX) > Math.abs(event.deltaY) ? event.deltaX : event.shiftKey ? event.deltaY : 0;
    if (horizontal === 0) return;
    event.preventDefault();
    setOffset(offsetX.value + horizontal * unit);
    if (!event.shiftKey && Math.abs(event.deltaX) > Math.abs(event.deltaY) && event.deltaY !== 0) {
      scrollToY((body.value?.scrollTop ?? 0) + event.deltaY * unit);
    }
  }

  function onStripScroll() {
    if (strip.value) setOffset(strip.value.scrollLeft);
  }

  function goToStop(stops: number[], direction: 1 | -1): number | null {
    if (stops.length === 0) return null;
    const at = body.value?.scrollTop ?? 0;
    if (direction > 0) return stops.find((top) => top > at + 1) ?? stops[0]!;
    const before = lastIndexWhere(stops, (top) => top < at - 1);
    return stops[before >= 0 ? before : stops.length - 1]!;
  }

  function moveHunk(direction: 1 | -1) {
    const stops = rows.value.flatMap((row, index) => (row.kind === 'hunk' ? [topOf(index)] : []));
    const to = goToStop(stops, direction);
    if (to !== null) scrollToY(to);
  }

  function moveSymbol(direction: 1 | -1) {
    const changed = changedSymbols.value;
    const stops = changed.map((entry) => topOf(entry.row));
    const to = goToStop(stops, direction);
    if (to === null) return;
    const entry = changed[stops.indexOf(to)]!;
    scrollToY(to);
    review.currentSymbol = entry.symbol.name;
  }

  /** Scrolls to one changed symbol (an outline's choice). */
  function showSymbol(index: number) {
    const entry = changedSymbols.value[index];
    if (!entry) return;
    scrollToY(topOf(entry.row));
    review.currentSymbol = entry.symbol.name;
  }

  useShortcut('next-hunk', () => moveHunk(1));
  useShortcut('previous-hunk', () => moveHunk(-1));
  useShortcut('next-symbol', () => moveSymbol(1));
  useShortcut('previous-symbol', () => moveSymbol(-1));
  useShortcut('toggle-whole-file', () => void review.setWholeFile(!review.wholeFile));

  return { onScroll, scrollToY, onWheel, onStripScroll, moveHunk, moveSymbol, showSymbol };
}
