// What the lanes show for a range of rows. The back end lays the lanes
// out; this only turns lanes and edges into dots, segments and overflow labels.
import type { RowList } from '../../model/walkRows';
import type { CommitRow } from '../../schemas';

export interface LaneLayout {
  laneWidth: number;
  offset: number;
  /** Lanes 0 .. drawn - 1 are painted; the rest count as overflow. */
  drawn: number;
}

export const listLayout: LaneLayout = { laneWidth: 16, offset: 12, drawn: 6 };
export const railLayout: LaneLayout = { laneWidth: 12, offset: 10, drawn: 3 };
export const graphRowHeight = 28;

export interface LaneDot {
  x: number;
  y: number;
  lane: number;
  index: number;
}

export interface LaneSegment {
  fromX: number;
  fromY: number;
  toX: number;
  toY: number;
  /** The lane whose colour the segment takes. */
  lane: number;
  curved: boolean;
}

export interface LaneOverflow {
  index: number;
  y: number;
  count: number;
}

export interface LaneDrawingResult {
  dots: LaneDot[];
  segments: LaneSegment[];
  overflows: LaneOverflow[];
}

export interface LaneDrawingInput {
  commits: RowList;
  start: number;
  end: number;
  scrollTop: number;
  flat: boolean;
  layout?: LaneLayout;
  rowHeight?: number;
}

export const laneX = (lane: number, layout: LaneLayout = listLayout) => layout.offset + lane * layout.laneWidth;

function bitCount(bits: number): number {
  let count = 0;
  for (let rest = bits >>> 0; rest !== 0; rest &= rest - 1) count += 1;
  return count;
}

const laneBit = (lane: number) => (lane < 32 ? (1 << lane) >>> 0 : 0);

/**
 * A row's "+N": the edges the back end could not lay out, plus the lanes at or
 * beyond `drawn` that its commit or its edges (unless flat) reach.
 */
export function overflowCount(row: CommitRow, layout: LaneLayout, flat: boolean): number {
  let hidden = row.lane >= layout.drawn ? laneBit(row.lane) : 0;
  if (!flat) {
    for (const edge of row.edges) {
      if (edge.fromLane >= layout.drawn) hidden |= laneBit(edge.fromLane);
      if (edge.toLane >= layout.drawn) hidden |= laneBit(edge.toLane);
    }
  }
  return row.overflow + bitCount(hidden);
}

/** Dots, segments and overflow labels of rows start .. end - 1, plus the edges into row `end`. */
export function laneDrawing(input: LaneDrawingInput): LaneDrawingResult {
  const { commits, start, end, scrollTop, flat } = input;
  const layout = input.layout ?? listLayout;
  const rowHeight = input.rowHeight ?? graphRowHeight;
  const result: LaneDrawingResult = { dots: [], segments: [], overflows: [] };
  const last = Math.min(end + 1, commits.length);
  for (let index = Math.max(0, start); index < last; index += 1) {
    const row = commits.at(index);
    // A row whose instalment is not held draws nothing, and nothing leads into it.
    if (!row) continue;
    const y = index * rowHeight - scrollTop + rowHeight / 2;
    const inRange = index < end;
    if (inRange && row.lane < layout.drawn) result.dots.push({ x: laneX(row.lane, layout), y, lane: row.lane, index });
    if (flat) {
      if (index > 0) {
        const x = laneX(0, layout);
        result.segments.push({ fromX: x, fromY: y - rowHeight, toX: x, toY: y, lane: 0, curved: false });
      }
    } else {
      for (const edge of row.edges) {
        if (edge.fromLane >= layout.drawn || edge.toLane >= layout.drawn) continue;
        result.segments.push({
          fromX: laneX(edge.fromLane, layout),
          fromY: y - rowHeight,
          toX: laneX(edge.toLane, layout),
          toY: y,
          lane: edge.parent === row.hash ? edge.fromLane : edge.toLane,
          curved: edge.fromLane !== edge.toLane,
        });
      }
    }
    const count = inRange ? overflowCount(row, layout, flat) : 0;
    if (count > 0) result.overflows.push({ index, y, count });
  }
  return result;
}
