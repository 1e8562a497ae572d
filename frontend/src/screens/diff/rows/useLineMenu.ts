// The diff rows' context menu: copy the selected text of the row (or of the
// view, from the keyboard) and the file's path.
import { shallowRef, type ComputedRef, type Ref } from 'vue';
import { newLineOfRow, type DiffHunk } from '../../../model/diff/rows';
import type { FileDiff } from '../../../schemas';
import { useToastsStore } from '../../../stores/toasts';
import type { DiffGeometry } from './useDiffGeometry';

function selectionInside(element: Element | null): string {
  const selection = window.getSelection();
  if (!selection || selection.isCollapsed || !element) return '';
  const range = selection.getRangeAt(0);
  return element.contains(range.commonAncestorContainer) ? selection.toString() : '';
}

export function useLineMenu(geometry: DiffGeometry, file: () => FileDiff, hunks: ComputedRef<readonly DiffHunk[]>, cursor: Ref<number | null>) {
  const toasts = useToastsStore();
  const { body, topOf, rowOf, topRowIndex } = geometry;
  const menu = shallowRef<{ x: number; y: number; copied: string } | null>(null);

  function openMenu(event: MouseEvent) {
    const rowElement = (event.target as Element | null)?.closest('[data-row-index]') ?? null;
    if (!rowElement) return;
    event.preventDefault();
    menu.value = { x: event.clientX, y: event.clientY, copied: selectionInside(rowElement) };
  }

  function openMenuFromKeyboard() {
    const element = body.value;
    if (!element) return;
    const index = cursor.value ?? topRowIndex();
    const bounds = element.getBoundingClientRect();
    const y = bounds.top + topOf(index + 1) - element.scrollTop;
    menu.value = {
      x: Math.min(bounds.left + 116, bounds.right - 8),
      y: Math.min(Math.max(y, bounds.top), bounds.bottom - 8),
      copied: selectionInside(element),
    };
  }

  function closeMenu() {
    menu.value = null;
    if (!document.activeElement || document.activeElement === document.body) body.value?.focus();
  }

  async function copy(text: string, onDone?: () => void) {
    try {
      await navigator.clipboard.writeText(text);
      onDone?.();
    } catch {
      toasts.push({ kind: 'error', key: 'graph.clipboardUnavailable' });
    }
  }

  function copyPath() {
    const path = file().path;
    void copy(path, () => toasts.push({ kind: 'success', key: 'fileMenu.pathCopied', params: { path } }));
  }

  /** The new line at the cursor row, else at the top; none for a deleted file. */
  function lineAtTop(): number | null {
    if (file().status === 'deleted') return null;
    const row = rowOf(cursor.value ?? topRowIndex());
    return row ? newLineOfRow(row, hunks.value) : null;
  }

  return { menu, openMenu, openMenuFromKeyboard, closeMenu, copy, copyPath, lineAtTop };
}
