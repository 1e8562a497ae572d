// A diff line's parts as plain vnodes, shared by the unified and the
// side-by-side row: no component instance per line or per part, so a block
// of rows coming in is patched without setting up or running one.
import { h, type VNode } from 'vue';
import type { DiffLine } from '../../model/diff/rows';
import { linePieces, type LineKind } from '../../model/diff/pieces';
import type { Segment } from '../../model/diff/segments';

export const markerOf = (line: DiffLine) => (line.kind === 'added' ? '+' : line.kind === 'removed' ? '-' : '');

/**
 * The line's text box. A piece of no style is bare text: the engine styles and
 * lays out fewer elements, which side by side is most of what a block of rows
 * coming in costs.
 */
export function lineText(segments: readonly Segment[], kind: LineKind): VNode {
  const children = linePieces(segments, kind).map((piece) =>
    piece.classes.length > 0 ? h('span', { class: piece.classes, 'data-find': piece.find }, piece.text) : piece.text,
  );
  return h('span', { class: 'line-content diff-line__text', 'data-testid': 'diff-text' }, children);
}

/** The code cell: a clip around the line's text, shifted by the view's horizontal offset. */
export const lineCode = (segments: readonly Segment[], kind: LineKind) =>
  h('span', { class: 'diff-line__code' }, [lineText(segments, kind)]);
