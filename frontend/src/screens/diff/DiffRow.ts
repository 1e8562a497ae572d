// A unified row: old number, new number, marker, code. Functional, as the
// side-by-side pair is: skipped while its props stay the same, and drawn as
// plain vnodes when they change.
import { h, type FunctionalComponent } from 'vue';
import type { DiffLine } from '../../model/diff/rows';
import type { Segment } from '../../model/diff/segments';
import { lineCode, markerOf } from './lineNodes';

interface Props {
  line: DiffLine;
  segments: readonly Segment[];
  selected?: boolean;
  cursor?: boolean;
}

const DiffRow: FunctionalComponent<Props> = ({ line, segments, selected, cursor }) =>
  h(
    'div',
    {
      class: ['diff-line', `diff-line--${line.kind}`],
      'data-testid': 'diff-line',
      'data-kind': line.kind,
      'data-selected': selected ? 'true' : undefined,
      'data-cursor': cursor ? 'true' : undefined,
    },
    [
      h('span', { class: 'diff-line__number', 'data-testid': 'diff-old-number' }, String(line.oldNumber ?? '')),
      h('span', { class: 'diff-line__number', 'data-testid': 'diff-new-number' }, String(line.newNumber ?? '')),
      h('span', { class: 'diff-line__marker' }, markerOf(line)),
      lineCode(segments, line.kind),
    ],
  );
DiffRow.props = ['line', 'segments', 'selected', 'cursor'];

export default DiffRow;
