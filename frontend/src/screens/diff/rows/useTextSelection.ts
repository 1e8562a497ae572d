// Text selection in the diff rows: only the lines' text takes it (the style
// sheet), a drag begun on one side of a pair stays on that side, a drag is no
// click on a row, Ctrl+C copies the lines' text alone, and a selection lives
// through the rows' elements being handed to other rows as the view scrolls:
// it is kept as rows and offsets and put back on the rows' new elements, or
// dropped once its rows are no longer drawn, never left on another row's text.
import { onMounted, onUnmounted, ref, watch, type ComputedRef } from 'vue';
import { diffBodyOf, selectedDiffText, sideOf, type DiffSide } from '../../../model/diff/textSelection';
import type { DiffRowData } from '../../../model/diff/rows';
import type { DiffGeometry } from './useDiffGeometry';

/** A place in a line's text: the row, its side in a pair, and the offset in UTF-16 units. */
export interface LinePoint {
  row: number;
  side: DiffSide | null;
  offset: number;
}

const LINE_TEXT = '.diff-line__text';
/** A pointer that moved further than this between press and release dragged. */
const DRAG_PX = 3;

/** The offset in `text` (a line's text element) of the DOM place `node`, `offset`. */
export function offsetIn(text: Element, node: Node, offset: number): number {
  const before = text.ownerDocument.createRange();
  before.selectNodeContents(text);
  before.setEnd(node, offset);
  return before.toString().length;
}

/** The DOM place `offset` units into `text`'s characters (clamped to its end). */
export function placeAt(text: Element, offset: number): { node: Node; offset: number } {
  const walker = text.ownerDocument.createTreeWalker(text, NodeFilter.SHOW_TEXT);
  let left = offset;
  let last: Text | null = null;
  for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
    if (left <= node.data.length) return { node, offset: left };
    left -= node.data.length;
    last = node;
  }
  return last ? { node: last, offset: last.data.length } : { node: text, offset: 0 };
}

export function useTextSelection(
  geometry: DiffGeometry,
  rows: ComputedRef<DiffRowData[]>,
  drawn: ComputedRef<unknown>,
  selectable: () => boolean,
) {
  const { body } = geometry;
  /** The side a drag selects on; the other side's text is unselectable meanwhile. */
  const selectSide = ref<DiffSide | null>(null);
  let pressedAt: { x: number; y: number } | null = null;
  let kept: { anchor: LinePoint; focus: LinePoint } | null = null;

  /** The line place of a DOM place: in a line's text, or the start of the next drawn line's text (else the last one's end). */
  function pointOf(node: Node | null, offset: number): LinePoint | null {
    if (!node || !body.value?.contains(node)) return null;
    const side = sideOf(node) ?? selectSide.value;
    let last: Element | null = null;
    for (const text of body.value.querySelectorAll(LINE_TEXT)) {
      if (side !== null && sideOf(text) !== side) continue;
      last = text;
      const whole = text.ownerDocument.createRange();
      whole.selectNodeContents(text);
      const where = whole.comparePoint(node, offset);
      if (where <= 0) return linePoint(text, where < 0 ? 0 : offsetIn(text, node, offset));
    }
    return last ? linePoint(last, last.textContent?.length ?? 0) : null;
  }

  function linePoint(text: Element, offset: number): LinePoint | null {
    const row = text.closest<HTMLElement>('[data-row-index]');
    return row ? { row: Number(row.dataset.rowIndex), side: sideOf(text), offset } : null;
  }

  function textOf(point: LinePoint): Element | null {
    const row = body.value?.querySelector(`[data-row-index="${point.row}"]`);
    return row?.querySelector(point.side ? `[data-side="${point.side}"] ${LINE_TEXT}` : LINE_TEXT) ?? null;
  }

  function onSelectionChange() {
    const selection = window.getSelection();
    if (!selection || selection.isCollapsed || !selection.anchorNode || diffBodyOf(selection.anchorNode) !== body.value) {
      kept = null;
      return;
    }
    const anchor = pointOf(selection.anchorNode, selection.anchorOffset);
    const focus = pointOf(selection.focusNode, selection.focusOffset);
    kept = anchor && focus ? { anchor, focus } : null;
  }

  /** Puts the kept selection on the elements that draw its rows now, or drops it when they are not drawn. */
  function restore() {
    const selection = window.getSelection();
    if (!kept || !selection) return;
    const anchorText = textOf(kept.anchor);
    const focusText = textOf(kept.focus);
    if (!anchorText || !focusText) {
      kept = null;
      if (selection.anchorNode && diffBodyOf(selection.anchorNode) === body.value) selection.removeAllRanges();
      return;
    }
    const anchor = placeAt(anchorText, kept.anchor.offset);
    const focus = placeAt(focusText, kept.focus.offset);
    const same =
      selection.anchorNode === anchor.node &&
      selection.anchorOffset === anchor.offset &&
      selection.focusNode === focus.node &&
      selection.focusOffset === focus.offset;
    if (!same) selection.setBaseAndExtent(anchor.node, anchor.offset, focus.node, focus.offset);
  }

  function onMousedown(event: MouseEvent) {
    if (event.button !== 0) return;
    const target = event.target as Element | null;
    pressedAt = { x: event.clientX, y: event.clientY };
    selectSide.value = sideOf(target);
    // Shift-click picks a range of lines to stage; the engine would stretch a text selection over them too.
    if (event.shiftKey && selectable() && target?.closest?.('.diff-line')) {
      event.preventDefault();
      body.value?.focus({ preventScroll: true });
    }
  }

  /** Whether the click `event` ends a drag that selected text, which is then no click on a row. */
  function endsTextDrag(event: MouseEvent): boolean {
    const from = pressedAt;
    pressedAt = null;
    if (!from || Math.hypot(event.clientX - from.x, event.clientY - from.y) <= DRAG_PX) return false;
    return selectedDiffText(body.value) !== '';
  }

  /** Ctrl+C (and the engine's Copy) takes the lines' text, not the numbers and markers among them. */
  function onCopy(event: ClipboardEvent) {
    const text = selectedDiffText(body.value);
    if (text === '' || !event.clipboardData) return;
    event.clipboardData.setData('text/plain', text);
    event.preventDefault();
  }

  // Another file, layout or set of rows gives the same indices (and elements) to other lines.
  watch(
    rows,
    () => {
      kept = null;
      const selection = window.getSelection();
      if (selection?.anchorNode && diffBodyOf(selection.anchorNode) === body.value) selection.removeAllRanges();
    },
    { flush: 'sync' },
  );
  watch(drawn, restore, { flush: 'post' });
  onMounted(() => document.addEventListener('selectionchange', onSelectionChange));
  onUnmounted(() => document.removeEventListener('selectionchange', onSelectionChange));

  return { selectSide, onMousedown, endsTextDrag, onCopy };
}
