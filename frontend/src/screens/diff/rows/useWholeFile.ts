// The whole file and its gaps: switching the whole file keeps the line at the
// top of the view, the first hunk is brought into view once the unchanged
// lines arrive (unless the reader moved first), and a gap opened from the
// keyboard hands the focus to the next gap button.
import { nextTick, watch, type ComputedRef } from 'vue';
import type { UnchangedState } from '../../../composables/diff/useUnchangedLines';
import { lastIndexWhere, newLineOfRow, type DiffHunk, type DiffRowData, type GapRowData } from '../../../model/diff/rows';
import { useReviewStore } from '../../../stores/review/store';
import type { DiffGeometry, DiffViewNotes } from './useDiffGeometry';

export function useWholeFile(
  geometry: DiffGeometry,
  notes: DiffViewNotes,
  rows: ComputedRef<DiffRowData[]>,
  hunks: ComputedRef<readonly DiffHunk[]>,
  unchangedState: ComputedRef<UnchangedState>,
  reveal: (gap: GapRowData, how: 'next' | 'previous' | 'all') => void,
  scrollToY: (y: number) => void,
) {
  const review = useReviewStore();
  const { body, topOf, topRowIndex } = geometry;

  function scrollToNewLine(line: number) {
    const list = rows.value;
    const lines = list.map((row) => newLineOfRow(row, hunks.value));
    let index = lines.findIndex((own) => own === line);
    if (index < 0) index = lastIndexWhere(lines, (own) => own !== null && own < line);
    if (index < 0) index = lines.findIndex((own) => own !== null && own > line);
    if (index >= 0) scrollToY(topOf(index));
  }

  // Kept after every draw: by the time the setting's watcher runs, the rows are already rebuilt.
  let lineAtTopOfView: number | null = null;
  function noteTopLine() {
    const row = rows.value[topRowIndex()];
    lineAtTopOfView = row ? newLineOfRow(row, hunks.value) : null;
  }
  watch(
    () => review.wholeFile,
    () => {
      const line = lineAtTopOfView;
      if (line !== null) void nextTick(() => scrollToNewLine(line));
    },
  );

  let landed = false;
  watch(unchangedState, (state) => {
    if (state !== 'ready' || landed || !review.wholeFile || notes.userScrolled || notes.gapOpened) return;
    landed = true;
    void nextTick(() => {
      const index = rows.value.findIndex((row) => row.kind === 'hunk');
      if (index >= 0) scrollToY(topOf(index));
    });
  });

  function onReveal(gap: GapRowData, how: 'next' | 'previous' | 'all', byKeyboard: boolean) {
    notes.gapOpened = true;
    reveal(gap, how);
    if (!byKeyboard) return;
    const start = how === 'next' ? gap.newStart + 20 : gap.newStart;
    void nextTick(() => {
      const element = body.value?.querySelector<HTMLElement>(`[data-gap-start="${start}"]`);
      const button =
        (how !== 'all' && element?.querySelector<HTMLElement>(`[data-gap-button="${how}"]`)) ||
        element?.querySelector<HTMLElement>('[data-gap-button="all"]');
      (button || body.value)?.focus();
    });
  }

  /** Another file or side: the first hunk may land again. */
  function reset() {
    landed = false;
  }

  return { noteTopLine, onReveal, reset };
}
