// Store `review`: the target a diff view compares, the view options (kept in
// the settings), the guards the user passed and the hunk marks. The review
// screen grows it into the whole review: its own change set, file marks,
// notes and the annotation loading.
import { defineStore } from 'pinia';
import { computed, ref, shallowRef, watch } from 'vue';
import { deleteAnnotation, setAnnotation } from '../../client';
import type { DiffHunk, DiffLayout } from '../../composables/diff/rows';
import { useRepoStore } from '../repo';
import { useSettingsStore } from '../settings';
import { createChangeSet, type ChangeSet } from './changeSet';
import { hiddenByFilters, type ReviewFilters } from './filters';
import { hunkKey, legacyHunkKey } from './hunkKey';
import { reviewKey, type ReviewTarget } from './target';

export const REVIEWED_MARK = '1';

export const useReviewStore = defineStore('review', () => {
  const settings = useSettingsStore();
  const repo = useRepoStore();

  const chosenTarget = shallowRef<ReviewTarget | null>(null);
  const comparisonTarget = shallowRef<ReviewTarget | null>(null);
  const target = computed<ReviewTarget | null>(() => comparisonTarget.value ?? chosenTarget.value);
  const key = computed(() => (target.value ? reviewKey(target.value) : null));

  const selectedPath = ref<string | null>(null);
  const revealed = ref(new Set<string>());
  const currentSymbol = ref<string | null>(null);
  /** path → hunk key → value; the empty hunk key is the file-level mark. */
  const marks = ref(new Map<string, Map<string, string>>());

  const layout = computed<DiffLayout>(() => settings.values.diffLayout);
  const wrap = computed(() => settings.values.diffWrap);
  const wholeFile = computed(() => settings.values.diffWholeFile);
  const tabWidth = computed(() => settings.values.tabWidth);

  function forgetTargetState() {
    selectedPath.value = null;
    revealed.value = new Set();
    currentSymbol.value = null;
  }

  // The store owns a change set while a comparison or a chosen target is set;
  // otherwise the graph's selected commit brings its own.
  const ownChangeSet = createChangeSet();
  const owns = computed(() => comparisonTarget.value !== null || chosenTarget.value !== null);
  const changeSet = computed<ChangeSet | null>(() => {
    if (owns.value) return ownChangeSet.own.value;
    const detail = repo.detail;
    if (!detail) return null;
    const { files, additions, deletions, totalFiles, loading, error } = detail;
    return { files, additions, deletions, totalFiles, loading, ...(error && { error }) };
  });
  const files = computed(() => changeSet.value?.files ?? []);

  const filtersFromSettings = (): ReviewFilters => {
    const hidden = settings.values.hideByDefault;
    return { hideGenerated: hidden.generated, hideLockfiles: hidden.lockfiles, hideTests: hidden.tests };
  };
  const filters = ref<ReviewFilters>(filtersFromSettings());
  watch(
    () => JSON.stringify(settings.values.hideByDefault),
    () => (filters.value = filtersFromSettings()),
  );
  const filteredFiles = computed(() => files.value.filter((file) => !hiddenByFilters(file, filters.value)));
  const setFilter = (filter: keyof ReviewFilters, value: boolean) => (filters.value = { ...filters.value, [filter]: value });

  function reload(): void {
    if (owns.value) ownChangeSet.load(repo.root, target.value);
    else ownChangeSet.drop();
  }

  function retarget(set: () => void) {
    const before = key.value;
    set();
    if (key.value !== before) forgetTargetState();
    reload();
  }

  watch(
    () => repo.root,
    () => {
      ownChangeSet.drop();
      chosenTarget.value = null;
      forgetTargetState();
    },
  );

  const setTarget = (next: ReviewTarget | null) => retarget(() => (chosenTarget.value = next));
  const setComparisonTarget = (next: ReviewTarget | null) => retarget(() => (comparisonTarget.value = next));

  function select(path: string | null) {
    selectedPath.value = path;
    currentSymbol.value = null;
  }

  function reveal(path: string) {
    revealed.value = new Set(revealed.value).add(path);
  }

  const setLayout = (value: DiffLayout) => settings.update('diffLayout', value);
  const setWrap = (value: boolean) => settings.update('diffWrap', value);
  const setWholeFile = (value: boolean) => settings.update('diffWholeFile', value);

  function isHunkReviewed(path: string, hunk: DiffHunk): boolean {
    const own = marks.value.get(path);
    if (!own) return false;
    if (own.has('')) return true;
    return own.has(hunkKey(hunk)) || (target.value?.kind === 'commit' && own.has(legacyHunkKey(hunk)));
  }

  function toggleHunkReviewed(path: string, hunk: DiffHunk) {
    const previous = marks.value.get(path);
    const next = new Map(previous);
    const marking = !isHunkReviewed(path, hunk);
    const hunkMark = hunkKey(hunk);
    if (marking) next.set(hunkMark, REVIEWED_MARK);
    else {
      next.delete(hunkMark);
      next.delete(legacyHunkKey(hunk));
    }
    const all = new Map(marks.value);
    if (next.size > 0) all.set(path, next);
    else all.delete(path);
    marks.value = all;
    const root = repo.root;
    if (!root || !key.value) return;
    const write = { path, hunk: hunkMark, kind: 'reviewed' as const, value: REVIEWED_MARK };
    const sent = marking ? setAnnotation(root, key.value, write) : deleteAnnotation(root, key.value, write);
    sent.catch(() => {
      const restored = new Map(marks.value);
      if (previous) restored.set(path, previous);
      else restored.delete(path);
      marks.value = restored;
    });
  }

  return {
    chosenTarget,
    comparisonTarget,
    target,
    key,
    changeSet,
    files,
    filters,
    filteredFiles,
    selectedPath,
    revealed,
    currentSymbol,
    marks,
    layout,
    wrap,
    wholeFile,
    tabWidth,
    setTarget,
    setComparisonTarget,
    setFilter,
    reload,
    select,
    reveal,
    setLayout,
    setWrap,
    setWholeFile,
    isHunkReviewed,
    toggleHunkReviewed,
  };
});

export type ReviewStore = ReturnType<typeof useReviewStore>;
