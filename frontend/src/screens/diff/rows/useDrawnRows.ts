// The rows of the drawn range with their styled pieces. Segments are kept per
// line until the find marks or the line's tokens change, so a scroll or another
// chunk of colours hands the rows that stay the same arrays and Vue skips
// redrawing them; each row keeps the element (slot) of a row that went.
// In a fast scroll the rows coming in are drawn without their syntax colours
// (emphasis and find marks stay): a coloured line is a run per token, and
// every block of rows in is patched, styled, laid out and painted anew, along
// with the rows already drawn that the block moves. They take their colours
// once the range holds still, a few rows a frame (those in view first), so
// that no one frame draws the whole range anew.
import { computed, onScopeDispose, ref, watch } from 'vue';
import { createRowSlots } from '../../../model/virtualRange';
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
type RowSegments = Pick<DrawnRow, 'segments' | 'rightSegments'>;

/** The range moving again within this many ms of its last move is a fast scroll. */
export const FAST_MOVE_MS = 120;
/** The range holding this long after a fast scroll gives every row its colours. */
export const SETTLE_MS = 150;
/** Bare rows given their colours a frame once the range holds still: a block, what a frame of the scroll took in. */
export const COLOURED_PER_FRAME = 8;
const NO_TOKENS: readonly Token[] = [];

export function useDrawnRows(geometry: DiffGeometry, highlight: ReturnType<typeof useHighlight>, findKey: () => string | null) {
  const find = useFindStore();
  const { drawnRange, rowOf, topOf, topRowIndex } = geometry;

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
  let bareCache: SegmentCache = new WeakMap();
  // What each row drawn last showed, for the rows that stay during a fast scroll.
  let shownBefore = new Map<DiffRowData, RowSegments>();
  watch(
    findMarks,
    () => {
      segmentCache = new WeakMap();
      bareCache = new WeakMap();
      shownBefore = new Map();
    },
    { flush: 'sync' },
  );

  // A scroll moves the range's start to a range that overlaps the last one; a
  // new file or layout, a jump or the view's size changing is no scroll. A
  // move in the frame after the last one is fast too, however long the frames
  // take: on a loaded machine frames come 100-200 ms apart, every one of them
  // moves the range, and rows drawn coloured then slowed the frames further.
  const fast = ref(false);
  let lastMove = -Infinity;
  let framesSinceMove = 2;
  let moves = 0;
  let settle: ReturnType<typeof setTimeout> | undefined;
  const still = () => {
    clearTimeout(settle);
    lastMove = -Infinity;
    framesSinceMove = 2;
    moves += 1;
    fast.value = false;
  };
  const countFrames = () => {
    const move = (moves += 1);
    framesSinceMove = 0;
    requestAnimationFrame(() => {
      if (move !== moves) return;
      framesSinceMove = 1;
      requestAnimationFrame(() => {
        if (move === moves) framesSinceMove = 2;
      });
    });
  };
  // The colours come back once the range has held SETTLE_MS and a frame has gone by without a move.
  const settleLater = () => {
    clearTimeout(settle);
    settle = setTimeout(() => (framesSinceMove < 2 ? settleLater() : (fast.value = false)), SETTLE_MS);
  };
  watch(geometry.rows, still, { flush: 'sync' });
  watch(
    drawnRange,
    (range, previous) => {
      if (range.start === previous.start) return;
      if (range.start >= previous.end || range.end <= previous.start) return still();
      const now = performance.now();
      if (now - lastMove < FAST_MOVE_MS || framesSinceMove < 2) fast.value = true;
      lastMove = now;
      countFrames();
      if (fast.value) settleLater();
    },
    { flush: 'sync' },
  );
  onScopeDispose(() => {
    clearTimeout(settle);
    moves += 1;
  });

  // The rows drawn bare, and a frame's turn to colour more of them.
  const bareShown = new WeakSet<RowSegments>();
  const nextFrame = ref(0);
  let bareLeft = false;

  function segmentsOf(line: DiffLine, hunkIndex: number | null, lineIndex: number | null, coloured = true): Segment[] {
    const withMarks = hunkIndex !== null && lineIndex !== null;
    const tokens = coloured ? highlight.tokensOf(line) : NO_TOKENS;
    const cache = coloured ? segmentCache : bareCache;
    let cached = cache.get(line);
    if (!cached || cached.tokens !== tokens) cache.set(line, (cached = { tokens }));
    const known = withMarks ? cached.marked : cached.plain;
    if (known) return known;
    const marks = withMarks ? (findMarks.value.get(`${hunkIndex}:${lineIndex}`) ?? []) : [];
    const segments = lineSegments(line, tokens, marks);
    if (withMarks) cached.marked = segments;
    else cached.plain = segments;
    return segments;
  }

  function rowSegments(row: DiffRowData, coloured: boolean): RowSegments {
    let segments: Segment[] = [];
    let rightSegments: Segment[] = [];
    if (row.kind === 'line') segments = segmentsOf(row.line, row.hunkIndex, row.lineIndex, coloured);
    else if (row.kind === 'context') segments = segmentsOf(row.line, null, null, coloured);
    else if (row.kind === 'pair') {
      // A context line sits on both sides; its marks show on the right only.
      const sameContext = row.leftIndex !== null && row.leftIndex === row.rightIndex;
      if (row.left)
        segments = sameContext ? segmentsOf(row.left, null, null, coloured) : segmentsOf(row.left, row.hunkIndex, row.leftIndex, coloured);
      if (row.right) rightSegments = segmentsOf(row.right, row.hunkIndex, row.rightIndex, coloured);
    }
    const pieces = { segments, rightSegments };
    if (!coloured) bareShown.add(pieces);
    return pieces;
  }

  /** The drawn rows still bare that this frame colours: those from the top of the view down first. */
  function colouredNow(start: number, end: number): Set<number> {
    const waiting: number[] = [];
    for (let index = start; index < end; index++) {
      const before = shownBefore.get(rowOf(index));
      if (before && bareShown.has(before)) waiting.push(index);
    }
    if (waiting.length === 0) return new Set();
    const top = topRowIndex();
    const ordered = [...waiting.filter((index) => index >= top), ...waiting.filter((index) => index < top)];
    bareLeft = ordered.length > COLOURED_PER_FRAME;
    return new Set(ordered.slice(0, COLOURED_PER_FRAME));
  }

  const slotsOf = createRowSlots();
  const drawn = computed<DrawnRow[]>(() => {
    // Read here: a cached segment list would not register them.
    void findMarks.value;
    void highlight.tokens.value;
    void nextFrame.value;
    const bare = fast.value;
    const { start, end } = drawnRange.value;
    const slots = slotsOf(Array.from({ length: end - start }, (_, at) => start + at));
    bareLeft = false;
    const colourNow = bare ? new Set<number>() : colouredNow(start, end);
    const list: DrawnRow[] = [];
    const shown = new Map<DiffRowData, RowSegments>();
    for (let index = start; index < end; index++) {
      const row = rowOf(index);
      const before = shownBefore.get(row);
      const keep = before !== undefined && (bare || (bareShown.has(before) && !colourNow.has(index)));
      const pieces = keep ? before : rowSegments(row, !bare);
      shown.set(row, pieces);
      list.push({ row, index, slot: slots.get(index)!, height: topOf(index + 1) - topOf(index), ...pieces });
    }
    shownBefore = shown;
    return list;
  });
  watch(drawn, () => {
    if (bareLeft) requestAnimationFrame(() => nextFrame.value++);
  });

  return drawn;
}
