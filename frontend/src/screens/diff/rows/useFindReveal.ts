// Find in the diff rows: the current match is brought into view (centred when
// it is out of sight, scrolled sideways when unwrapped), again when the rows
// are rebuilt while the reader has not scrolled away from it.
import { nextTick, watch, type ComputedRef, type Ref } from 'vue';
import type { DiffRowData } from '../../../model/diff/rows';
import { useFindStore } from '../../../stores/find';
import type { DiffGeometry, DiffViewNotes } from './useDiffGeometry';

export function useFindReveal(
  geometry: DiffGeometry,
  notes: DiffViewNotes,
  rows: ComputedRef<DiffRowData[]>,
  wrap: ComputedRef<boolean>,
  findKey: () => string | null,
  cursor: Ref<number | null>,
  scrollToY: (y: number) => void,
) {
  const find = useFindStore();
  const { body, charWidth, codeWidth, offsetX, topOf, setOffset } = geometry;

  function revealMatch() {
    const match = find.currentMatch;
    if (!match || match.key !== findKey()) return;
    const index = rows.value.findIndex(
      (row) =>
        (row.kind === 'line' && row.hunkIndex === match.hunk && row.lineIndex === match.line) ||
        (row.kind === 'pair' && row.hunkIndex === match.hunk && (row.leftIndex === match.line || row.rightIndex === match.line)),
    );
    if (index < 0) return;
    cursor.value = index;
    notes.scrolledSinceReveal = 0;
    const element = body.value;
    if (element) {
      const top = topOf(index);
      const bottom = topOf(index + 1);
      if (top < element.scrollTop || bottom > element.scrollTop + element.clientHeight) {
        scrollToY(top - (element.clientHeight - (bottom - top)) / 2);
      }
    }
    if (!wrap.value) {
      const before = match.text.slice(0, match.start);
      const through = match.text.slice(0, match.end);
      const start = [...before].length * charWidth.value;
      const end = [...through].length * charWidth.value;
      const margin = 4 * charWidth.value;
      if (start - margin < offsetX.value) setOffset(start - margin);
      else if (end + margin > offsetX.value + codeWidth.value) setOffset(end + margin - codeWidth.value);
    }
  }

  watch(
    () => find.revealRequest,
    () => void nextTick(revealMatch),
  );
  watch(findKey, () => void nextTick(revealMatch));
  watch(rows, () => {
    if (notes.scrolledSinceReveal <= 1) void nextTick(revealMatch);
  });
}
