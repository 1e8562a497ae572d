// The new file's lines behind the gap rows, read once per blob, and the
// stretches the user opened. Lines count only while they still match the
// diff: a working-tree file edited since the diff was made is "stale".
import { computed, onScopeDispose, ref, shallowRef, toValue, watch, type MaybeRefOrGetter } from 'vue';
import type { FileDiff } from '../../schemas';
import { readSide, type DiffRead } from '../../stores/diffReads';
import type { ReviewTarget } from '../../model/reviewTarget';
import { blobSides } from '../../model/diff/blobSides';
import { mergeRanges, revealRange, type DiffHunk, type Gap, type LineRange, type UnchangedLines } from '../../model/diff/rows';
import { linesMatchHunks, splitLines } from '../../model/diff/unchangedLines';

export type UnchangedState = 'ready' | 'loading' | 'failed' | 'stale';

export function useUnchangedLines(
  root: MaybeRefOrGetter<string | null>,
  target: MaybeRefOrGetter<ReviewTarget | null>,
  file: MaybeRefOrGetter<FileDiff>,
  hunks: MaybeRefOrGetter<readonly DiffHunk[]>,
  enabled: MaybeRefOrGetter<boolean>,
  whole: MaybeRefOrGetter<boolean>,
) {
  const lines = shallowRef<string[] | null>(null);
  const loading = ref(false);
  const revealed = ref<LineRange[]>([]);
  let readKey: string | null = null;
  let readPath: string | null = null;
  let pending: DiffRead<unknown> | null = null;
  let round = 0;

  function read() {
    const now = toValue(file);
    const repo = toValue(root);
    const shown = toValue(target);
    const sides = shown ? blobSides(shown, now) : null;
    const wanted =
      toValue(enabled) &&
      repo !== null &&
      shown !== null &&
      !now.isBinary &&
      now.status !== 'added' &&
      now.status !== 'deleted' &&
      toValue(hunks).length > 0 &&
      sides?.new != null;
    const key = wanted && now.newId ? JSON.stringify([repo, sides!.new, now.newId]) : null;
    if (key !== null && key === readKey) return;
    readKey = key;
    pending?.cancel();
    pending = null;
    const current = ++round;
    if (now.path !== readPath) lines.value = null;
    readPath = now.path;
    if (!wanted) {
      lines.value = null;
      loading.value = false;
      return;
    }
    loading.value = true;
    const read = readSide(repo!, sides!.new!);
    pending = read;
    read.answer
      .then(
        (content) => (content.text === undefined ? null : splitLines(content.text)),
        () => null,
      )
      .then((answer) => {
        if (current !== round) return;
        pending = null;
        lines.value = answer;
        loading.value = false;
        // A failed read is not one to keep: the next change asks again.
        if (answer === null) readKey = null;
      });
  }

  watch(() => [toValue(root), toValue(target), toValue(file), toValue(hunks), toValue(enabled)], read, { immediate: true });
  onScopeDispose(() => {
    round++;
    pending?.cancel();
    pending = null;
  });
  watch(
    () => [toValue(root), toValue(target), toValue(file).path],
    () => (revealed.value = []),
  );
  watch(
    () => toValue(whole),
    (on) => {
      if (!on) revealed.value = [];
    },
  );

  const matches = computed(() => lines.value !== null && linesMatchHunks(lines.value, toValue(hunks)));
  const state = computed<UnchangedState>(() => {
    if (loading.value) return 'loading';
    if (lines.value === null) return 'failed';
    return matches.value ? 'ready' : 'stale';
  });

  const unchanged = computed<UnchangedLines | null>(() => {
    if (!toValue(enabled)) return null;
    return { lines: state.value === 'ready' ? lines.value : null, revealed: revealed.value, whole: toValue(whole) };
  });

  const shownRanges = computed<LineRange[]>(() => {
    const known = unchanged.value?.lines;
    if (!known) return [];
    if (toValue(whole)) return known.length > 0 ? [{ start: 1, end: known.length }] : [];
    return mergeRanges(revealed.value);
  });

  function reveal(gap: Pick<Gap, 'newStart' | 'newEnd'>, how: 'next' | 'previous' | 'all') {
    if (state.value !== 'ready') return;
    revealed.value = [...revealed.value, revealRange(gap, how)];
  }

  return { unchanged, shownRanges, state, reveal };
}
