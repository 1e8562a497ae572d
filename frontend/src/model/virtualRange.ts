// The arithmetic of a list that draws only a range of its rows: the range
// around the rows in view, how it holds still and moves ahead of a scroll,
// keys that let drawn rows outlive them, and where a scroll to a row goes.
// `useVirtualRows` and the lists that place their own rows share it.

export interface VirtualRange {
  start: number;
  end: number;
}

/**
 * The rows to render for a scroll position; end is exclusive. With a `step`
 * above 1 both bounds snap outwards to multiples of it, so the range holds
 * while the view moves within a block and a steady scroll renders once a block.
 */
export function visibleRange(
  count: number,
  rowHeight: number,
  scrollTop: number,
  viewportHeight: number,
  overscan: number,
  step = 1,
): VirtualRange {
  if (count <= 0 || rowHeight <= 0) return { start: 0, end: 0 };
  const view = rowsInView(rowHeight, scrollTop, viewportHeight);
  return blockRange(count, view.start, view.end, overscan, step);
}

/** The rows the view shows at least a part of, for a scroll position; end is exclusive. */
export function rowsInView(rowHeight: number, scrollTop: number, viewportHeight: number): VirtualRange {
  if (rowHeight <= 0) return { start: 0, end: 0 };
  const top = Math.max(0, scrollTop);
  return { start: Math.floor(top / rowHeight), end: Math.ceil((top + Math.max(0, viewportHeight)) / rowHeight) };
}

/**
 * The rows to render around the rows in view, `first` to `end` (exclusive):
 * widened by `overscan` on each side, then snapped outwards to multiples of
 * `step` (see `visibleRange`). For lists whose rows differ in height.
 */
export function blockRange(count: number, first: number, end: number, overscan: number, step = 1): VirtualRange {
  if (count <= 0) return { start: 0, end: 0 };
  const clamp = (value: number) => Math.min(count, Math.max(0, value));
  const block = Math.max(1, Math.floor(step));
  return {
    start: clamp(Math.floor((first - overscan) / block) * block),
    end: clamp(Math.ceil((end + overscan) / block) * block),
  };
}

/**
 * A range that moves rarely and ahead of the scroll: rows past the view on
 * each side (`spare`), rows to leave in the direction the view went (`ahead`)
 * and behind it (`behind`), rows on each side when it is centred (`centre`),
 * bounds on multiples of `step`.
 */
export interface LeadingRule {
  spare: number;
  ahead: number;
  behind: number;
  centre: number;
  step: number;
}

/**
 * The rows to render for the rows in view, `first` to `end` (exclusive), after
 * `previous`: it holds while the view keeps `spare` drawn rows beyond it on
 * each side (or the list's end), and once the view comes within them it jumps
 * to leave `ahead` rows in that direction and `behind` on the other, so a
 * steady scroll moves it once every `ahead - spare` rows or so. Without a
 * previous range, or when the view left it or outgrew it, the range is centred.
 */
export function leadingRange(count: number, first: number, end: number, previous: VirtualRange | null, rule: LeadingRule): VirtualRange {
  if (count <= 0) return { start: 0, end: 0 };
  const centred = () => blockRange(count, first, end, rule.centre, rule.step);
  if (!previous) return centred();
  const held = sameRange(previous, { start: Math.min(previous.start, count), end: Math.min(previous.end, count) });
  if (first >= held.end || end <= held.start) return centred();
  const roomAbove = held.start === 0 || first - rule.spare >= held.start;
  const roomBelow = held.end === count || end + rule.spare <= held.end;
  if (roomAbove && roomBelow) return held;
  if (!roomAbove && !roomBelow) return centred();
  return roomAbove
    ? blockRange(count, first - rule.behind, end + rule.ahead, 0, rule.step)
    : blockRange(count, first - rule.ahead, end + rule.behind, 0, rule.step);
}

/** Hands back `previous` while `next` has the same bounds, so what depends on the range holds still. */
export function sameRange(previous: VirtualRange, next: VirtualRange): VirtualRange {
  return previous.start === next.start && previous.end === next.end ? previous : next;
}

/**
 * Keys for rendered rows that outlive the rows: a row that stays in the range
 * keeps its key, and a row that comes in takes the key of one that went. A
 * list keyed by them patches the elements it has as it moves, in place of
 * taking rows down and building new ones.
 */
export function createRowSlots(): (indices: Iterable<number>) => Map<number, number> {
  let slots = new Map<number, number>();
  let made = 0;
  return (indices) => {
    const next = new Map<number, number>();
    for (const index of indices) next.set(index, -1);
    const free: number[] = [];
    for (const [index, slot] of slots) {
      if (next.has(index)) next.set(index, slot);
      else free.push(slot);
    }
    for (const [index, slot] of next) if (slot < 0) next.set(index, free.pop() ?? made++);
    slots = next;
    return next;
  };
}

export type ScrollAlign = 'center' | 'nearest';

/** Where the container must scroll to show row `index`, or null when it need not move. */
export function scrollTargetFor(
  index: number,
  align: ScrollAlign,
  rowHeight: number,
  scrollTop: number,
  viewportHeight: number,
): number | null {
  const top = index * rowHeight;
  if (align === 'center') return Math.max(0, top - Math.max(0, (viewportHeight - rowHeight) / 2));
  if (top < scrollTop) return Math.max(0, top);
  if (top + rowHeight > scrollTop + viewportHeight) return Math.max(0, top + rowHeight - viewportHeight);
  return null;
}
