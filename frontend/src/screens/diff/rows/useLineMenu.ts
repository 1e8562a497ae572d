// The diff rows' context menu: copy the selected text of the row (or of the
// view, from the keyboard), open the file in the editor at the row's line,
// copy the file's path and show the file's history.
import { shallowRef, type ComputedRef, type Ref } from 'vue';
import { focusKeepingSelection } from '../../../helpers';
import { selectedDiffText } from '../../../model/diff/textSelection';
import { useOpenInEditor } from '../../../composables/external/useExternalOpen';
import { newLineOfRow, type DiffHunk } from '../../../model/diff/rows';
import type { ReviewTarget } from '../../../model/reviewTarget';
import type { FileDiff } from '../../../schemas';
import { useChangesStore } from '../../../stores/changes';
import { useGraphStore } from '../../../stores/graph';
import { useToastsStore } from '../../../stores/toasts';
import { historyPath, type FileSide } from '../../review/reviewFiles';
import type { DiffGeometry } from './useDiffGeometry';
import { useClipboard } from '../../../composables/frame/useClipboard';

export interface LineMenuSource {
  file: () => FileDiff;
  hunks: ComputedRef<readonly DiffHunk[]>;
  cursor: Ref<number | null>;
  root: () => string | null;
  target: () => ReviewTarget | null;
}

const sideOf = (target: ReviewTarget | null): FileSide =>
  target?.kind === 'index' ? 'index' : target?.kind === 'worktree' ? 'worktree' : 'committed';

export function useLineMenu(geometry: DiffGeometry, source: LineMenuSource) {
  const { file, hunks, cursor } = source;
  const toasts = useToastsStore();
  const graph = useGraphStore();
  const changes = useChangesStore();
  const editor = useOpenInEditor(source.root);
  const { body, topOf, rowOf, topRowIndex } = geometry;
  const menu = shallowRef<{ x: number; y: number; copied: string; line: number | null } | null>(null);

  /** The new line of a row, for opening the editor there; none in a deleted file. */
  function editorLineOf(index: number): number | null {
    const shown = file();
    if (!editor.canOpen(shown)) return null;
    const row = rowOf(index);
    return row ? newLineOfRow(row, hunks.value) : null;
  }

  function openMenu(event: MouseEvent) {
    const rowElement = (event.target as Element | null)?.closest<HTMLElement>('[data-row-index]') ?? null;
    if (!rowElement) return;
    event.preventDefault();
    const line = editorLineOf(Number(rowElement.dataset.rowIndex));
    menu.value = { x: event.clientX, y: event.clientY, copied: selectedDiffText(rowElement), line };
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
      copied: selectedDiffText(element),
      line: editorLineOf(index),
    };
  }

  // The body takes the focus back when nothing else holds it: the menu's items
  // hold it until the menu leaves the page.
  function closeMenu() {
    menu.value = null;
    const focused = document.activeElement;
    if (body.value && (!focused || focused === document.body || focused.closest('[role="menu"]')))
      focusKeepingSelection(body.value, { preventScroll: true });
  }

  const { copyText } = useClipboard();
  async function copy(text: string, onDone?: () => void) {
    if (await copyText(text)) onDone?.();
  }

  function copyPath() {
    const path = file().path;
    void copy(path, () => toasts.push({ kind: 'success', key: 'fileMenu.pathCopied', params: { path } }));
  }

  /** The path whose commits the file's history shows, when the file has one on this side. */
  function history(): string | null {
    const side = sideOf(source.target());
    return historyPath(file(), side, side === 'worktree' ? changes.staged.files : []);
  }

  function showHistory() {
    const path = history();
    if (path !== null) void graph.showFileCommits(path);
  }

  function openAtLine(line: number) {
    void editor.openFile(file(), line);
  }

  /** The new line at the cursor row, else at the top; none for a deleted file. */
  function lineAtTop(): number | null {
    if (file().status === 'deleted') return null;
    const row = rowOf(cursor.value ?? topRowIndex());
    return row ? newLineOfRow(row, hunks.value) : null;
  }

  return { menu, openMenu, openMenuFromKeyboard, closeMenu, copy, copyPath, history, showHistory, openAtLine, lineAtTop };
}
