// The symbols of the new file that the diff touches, for symbol navigation.
import { computed, onScopeDispose, shallowRef, toValue, watch, type MaybeRefOrGetter } from 'vue';
import type { FileDiff } from '../../schemas';
import { readSymbols, type DiffRead } from '../../stores/diffReads';
import type { ReviewTarget } from '../../model/reviewTarget';
import { blobSides } from '../../model/diff/blobSides';
import type { DiffRowData } from '../../model/diff/rows';
import { changedSymbolsOf, type FileSymbol } from '../../model/diff/changedSymbols';

export function useChangedSymbols(
  root: MaybeRefOrGetter<string | null>,
  target: MaybeRefOrGetter<ReviewTarget | null>,
  file: MaybeRefOrGetter<FileDiff>,
  rows: MaybeRefOrGetter<readonly DiffRowData[]>,
) {
  const symbols = shallowRef<FileSymbol[]>([]);
  let pending: DiffRead<unknown> | null = null;
  let round = 0;

  function reload() {
    pending?.cancel();
    pending = null;
    const current = ++round;
    symbols.value = [];
    const repo = toValue(root);
    const shown = toValue(target);
    const now = toValue(file);
    const side = shown ? blobSides(shown, now).new : null;
    if (!repo || !side || now.isBinary) return;
    const read = readSymbols(repo, side);
    pending = read;
    read.answer.then(
      (answer) => {
        if (current === round) symbols.value = answer;
      },
      () => undefined,
    );
  }

  watch(() => [toValue(root), toValue(target), toValue(file)], reload, { immediate: true });
  onScopeDispose(() => {
    round++;
    pending?.cancel();
    pending = null;
  });
  const changed = computed(() => (symbols.value.length === 0 ? [] : changedSymbolsOf(symbols.value, toValue(rows))));
  return { symbols, changed, reload };
}
