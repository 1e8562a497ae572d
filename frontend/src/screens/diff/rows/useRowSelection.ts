// Line selection in the diff rows: a click takes a line (one side of a pair
// in side-by-side layout), Shift extends from the anchor, and the keyboard
// moves a cursor over the lines that have keys; also the horizontal keys and
// the keyboard's context menu key. A drag over the text selects text, not lines.
import { ref, type ComputedRef } from 'vue';
import type { DiffRowData } from '../../../model/diff/rows';
import type { DiffGeometry } from './useDiffGeometry';

export interface RowSelectionOptions {
  rows: ComputedRef<DiffRowData[]>;
  wrap: ComputedRef<boolean>;
  selectable: () => boolean;
  selected: () => ReadonlySet<string>;
  select: (keys: string[], add: boolean) => void;
  scrollToY: (y: number) => void;
  openMenuFromKeyboard: () => void;
  /** Whether a click ends a drag over the text, which selects text and no line. */
  endsTextDrag: (event: MouseEvent) => boolean;
}

export function useRowSelection(geometry: DiffGeometry, options: RowSelectionOptions) {
  const { rows, wrap } = options;
  const { body, charWidth, codeWidth, offsetX, topOf, rowOf, topRowIndex, setOffset } = geometry;
  const anchor = ref<number | null>(null);
  const cursor = ref<number | null>(null);

  function keysOf(row: DiffRowData, side?: 'left' | 'right'): string[] {
    if (row.kind === 'line') return row.line.kind === 'context' ? [] : [`${row.hunkIndex}:${row.lineIndex}`];
    if (row.kind !== 'pair') return [];
    const keys: string[] = [];
    if (side !== 'right' && row.left && row.left.kind !== 'context') keys.push(`${row.hunkIndex}:${row.leftIndex}`);
    if (side !== 'left' && row.right && row.right.kind !== 'context') keys.push(`${row.hunkIndex}:${row.rightIndex}`);
    return keys;
  }

  function rangeKeys(from: number, to: number): string[] {
    const [low, high] = from <= to ? [from, to] : [to, from];
    return rows.value.slice(low, high + 1).flatMap((row) => keysOf(row));
  }

  function onRowClick(index: number, event: MouseEvent) {
    if (!options.selectable() || options.endsTextDrag(event)) return;
    // In side-by-side layout a click on one cell takes only that side's line.
    const cell = (event.target as Element | null)?.closest?.('[data-side]');
    const side = cell ? ((cell as HTMLElement).dataset.side as 'left' | 'right') : undefined;
    const row = rowOf(index);
    if (event.shiftKey && anchor.value !== null) {
      options.select(rangeKeys(anchor.value, index), true);
    } else {
      const keys = keysOf(row, side);
      if (keys.length === 0) return;
      options.select(keys, false);
      anchor.value = index;
    }
    cursor.value = index;
  }

  const isSelected = (hunkIndex: number, lineIndex: number | null) =>
    lineIndex !== null && options.selected().has(`${hunkIndex}:${lineIndex}`);

  function scrollIntoView(index: number) {
    const element = body.value;
    if (!element) return;
    const top = topOf(index);
    const bottom = topOf(index + 1);
    if (top < element.scrollTop) options.scrollToY(top);
    else if (bottom > element.scrollTop + element.clientHeight) options.scrollToY(bottom - element.clientHeight);
  }

  function moveCursor(direction: 1 | -1) {
    const withKeys = (index: number) => keysOf(rowOf(index)).length > 0;
    let index = cursor.value;
    if (index === null) {
      if (anchor.value !== null) index = anchor.value;
      else {
        // Start from the first row in sight, so the first key lands on what the reader sees.
        index = -1;
        for (let i = topRowIndex(); i < rows.value.length; i++)
          if (withKeys(i)) {
            index = i;
            break;
          }
        if (index < 0)
          for (let i = rows.value.length - 1; i >= 0; i--)
            if (withKeys(i)) {
              index = i;
              break;
            }
        if (index < 0) return;
      }
    } else {
      for (let i = index + direction; i >= 0 && i < rows.value.length; i += direction)
        if (withKeys(i)) {
          index = i;
          break;
        }
    }
    cursor.value = index;
    scrollIntoView(index);
  }

  function onKeydown(event: KeyboardEvent) {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    if ((event.key === 'ArrowLeft' || event.key === 'ArrowRight') && !wrap.value) {
      const step = event.shiftKey ? Math.max(8 * charWidth.value, codeWidth.value - 8 * charWidth.value) : 8 * charWidth.value;
      setOffset(offsetX.value + (event.key === 'ArrowRight' ? step : -step));
      event.preventDefault();
      return;
    }
    if (event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey)) {
      event.preventDefault();
      options.openMenuFromKeyboard();
      return;
    }
    if (!options.selectable() && event.key !== 'Escape') return;
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      moveCursor(event.key === 'ArrowDown' ? 1 : -1);
    } else if (event.key === ' ' && cursor.value !== null) {
      event.preventDefault();
      if (event.shiftKey && anchor.value !== null) options.select(rangeKeys(anchor.value, cursor.value), true);
      else options.select(keysOf(rowOf(cursor.value)), false);
    } else if (event.key === 'Escape' && cursor.value !== null) {
      cursor.value = null;
    }
  }

  /** Forgets the anchor and the cursor: another layout, file or side. */
  function clear() {
    anchor.value = null;
    cursor.value = null;
  }

  return { cursor, onRowClick, isSelected, onKeydown, clear };
}
