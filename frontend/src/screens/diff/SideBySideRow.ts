// Two cells of a side-by-side pair; a missing side is a blank filler. A
// functional component: Vue skips it while its props stay the same, and a
// pair coming in costs one render of plain vnodes, no instances of its parts.
import { h, type FunctionalComponent, type VNode } from 'vue';
import type { DiffLine } from '../../model/diff/rows';
import type { Segment } from '../../model/diff/segments';
import { lineCode, markerOf } from './lineNodes';

interface Props {
  left: DiffLine | null;
  right: DiffLine | null;
  leftSegments: readonly Segment[];
  rightSegments: readonly Segment[];
  leftSelected?: boolean;
  rightSelected?: boolean;
  cursor?: boolean;
}

/** The left cell shows the old number, the right one the new; each the other when it has none. */
function cell(side: 'left' | 'right', line: DiffLine | null, segments: readonly Segment[], selected: boolean): VNode {
  const number = (side === 'left' ? (line?.oldNumber ?? line?.newNumber) : (line?.newNumber ?? line?.oldNumber)) ?? '';
  const parts = line
    ? [
        h('span', { class: 'diff-line__number', 'data-testid': `diff-${side}-number` }, String(number)),
        h('span', { class: 'diff-line__marker' }, markerOf(line)),
        lineCode(segments, line.kind),
      ]
    : [];
  return h(
    'div',
    {
      class: ['diff-line diff-pair__cell', line ? `diff-line--${line.kind}` : 'diff-line--filler'],
      'data-testid': `diff-${side}`,
      'data-side': side,
      'data-kind': line?.kind ?? 'filler',
      'data-selected': selected ? 'true' : undefined,
    },
    parts,
  );
}

const SideBySideRow: FunctionalComponent<Props> = (props) =>
  h('div', { class: 'diff-pair', 'data-testid': 'diff-pair', 'data-cursor': props.cursor ? 'true' : undefined }, [
    cell('left', props.left, props.leftSegments, props.leftSelected ?? false),
    cell('right', props.right, props.rightSegments, props.rightSelected ?? false),
  ]);
SideBySideRow.props = ['left', 'right', 'leftSegments', 'rightSegments', 'leftSelected', 'rightSelected', 'cursor'];

export default SideBySideRow;
