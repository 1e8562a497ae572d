// The rows of the drawn range with their styled pieces. Segments are kept per
// line until the find marks or the line's tokens change, so a scroll or another
// chunk of colours hands the rows that stay the same arrays and Vue skips
// redrawing them; each row keeps the element (slot) of a row that went.
import { computed, watch } from 'vue';
import { createRowSlots } from '../../../composables/useVirtualRows';
import type { useHighlight } from '../../../composables/diff/useHighlight';
import type { DiffLine, DiffRowData } from '../../../model/diff/rows';
import { lineSegments, type FindMark, type Segment, type Token } from '../../../model/diff/segments';
import { useFindStore } from '../../../stores/find';
import type { DiffGeometry } from './useDiffGeometry';

export interface DrawnRow {
  row: DiffRowData;
  index: number;
  /** The element's key, handed on to the next row in when this one goes. */
  slot: number;
  height: number;
  segments: Segment[];
  rightSegments: Segment[];
}

type SegmentCache = WeakMap<DiffLine, { tokens: readonly Token[]; marked?: Segment[]; plain?: Segment[] }>;

export function useDrawnRows(geometry: DiffGeometry, highlight: ReturnType<typeof useHighlight>, findKey: () => string | null) {
  const find = useFindStore();
  const { drawnRange, rowOf, topOf } = geometry;

  const findMarks = computed(() => {
    const marks = new Map<string, FindMark[]>();
    const key = findKey();
    if (!find.open || key === null) return marks;
    const current = find.currentMatch;
    for (const match of find.byKey.get(key) ?? []) {
      const at = `${match.hunk}:${match.line}`;
      const mark = { start: match.start, end: match.end, current: match === current };
      const list = marks.get(at);
      if (list) list.push(mark);
      else marks.set(at, [mark]);
    }
    return marks;
  });

  let segmentCache: SegmentCache = new WeakMap();
  watch(findMarks, () => (segmentCache = new WeakMap()), { flush: 'sync' });

  function segmentsOf(line: DiffLine, hunkIndex: number | null, lineIndex: number | null): Segment[] {
    const withMarks = hunkIndex !== null && lineIndex !== null;
    const tokens = highlight.tokensOf(line);
    let cached = segmentCache.get(line);
    if (!cached || cached.tokens !== tokens) segmentCache.set(line, (cached = { tokens }));
    const known = withMarks ? cached.marked : cached.plain;
    if (known) return known;
    const marks = withMarks ? (findMarks.value.get(`${hunkIndex}:${lineIndex}`) ?? []) : [];
    const segments = lineSegments(line, tokens, marks);
    if (withMarks) cached.marked = segments;
    else cached.plain = segments;
    return segments;
  }

  const slotsOf = createRowSlots();
  const drawn = computed<DrawnRow[]>(() => {
    // Read here: a cached segment list would not register them.
    void findMarks.value;
    void highlight.tokens.value;
    const { start, end } = drawnRange.value;
    const slots = slotsOf(Array.from({ length: end - start }, (_, at) => start + at));
    const list: DrawnRow[] = [];
    for (let index = start; index < end; index++) {
      const row = rowOf(index);
      let segments: Segment[] = [];
      let rightSegments: Segment[] = [];
      if (row.kind === 'line') segments = segmentsOf(row.line, row.hunkIndex, row.lineIndex);
      else if (row.kind === 'context') segments = segmentsOf(row.line, null, null);
      else if (row.kind === 'pair') {
        // A context line sits on both sides; its marks show on the right only.
        const sameContext = row.leftIndex !== null && row.leftIndex === row.rightIndex;
        if (row.left) segments = sameContext ? segmentsOf(row.left, null, null) : segmentsOf(row.left, row.hunkIndex, row.leftIndex);
        if (row.right) rightSegments = segmentsOf(row.right, row.hunkIndex, row.rightIndex);
      }
      list.push({ row, index, slot: slots.get(index)!, height: topOf(index + 1) - topOf(index), segments, rightSegments });
    }
    return list;
  });

  return drawn;
}
