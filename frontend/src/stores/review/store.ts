// Store `review`: the target a review reads (chosen, set by a comparison, or
// the graph's selected commit), its change set (the store's own stream, or the
// graph's diff of the selected commit), the view options (kept in the
// settings), the session's file filters, and the review marks and notes kept
// as annotations in the index database (annotations.ts).
import { defineStore } from 'pinia';
import { computed, ref, shallowRef, watch } from 'vue';
import {
  cancelOperation,
  diff,
  diffPaths,
  makeOperationId,
  readBlob,
  toAppError,
  defaultDiffOptions,
  type StreamHandle,
} from '../../client';
import { blobSides } from '../../model/diff/blobSides';
import type { DiffHunk, DiffLayout } from '../../model/diff/rows';
import { onRepoChanged as joinRepoChanges } from '../repoChanges';
import type { FileDiff, RepoChanged } from '../../schemas';
import {
  classifyRepoChange,
  expandReloadPaths,
  isUnnameable,
  mergeReloadedFiles,
  RELOAD_PATH_LIMIT,
  ReloadScheduler,
  renamePartnerPaths,
} from '../changes/reload';
import { batchDiffPages, type StreamedChangeSet } from '../diffPages';
import { grown, growingFilter } from '../../model/grownList';
import { useOperationsStore } from '../operations';
import { useGraphStore } from '../graph';
import { useRepoStore } from '../repo';
import { useSettingsStore } from '../settings';
import { hiddenByFilters, isLockfile, type ReviewFilterKey, type ReviewFilters } from './filters';
import { createAnnotations } from './annotations';
import { REVIEWED_MARK } from './marks';
import { diffTargetOf, reviewKey, targetLabel, targetRefSignature, type ReviewTarget } from '../../model/reviewTarget';

export { REVIEWED_MARK };

export type ReviewChangeSet = StreamedChangeSet;

const sums = (files: readonly FileDiff[]) => ({
  additions: files.reduce((total, file) => total + file.additions, 0),
  deletions: files.reduce((total, file) => total + file.deletions, 0),
});

export const useReviewStore = defineStore('review', () => {
  const settings = useSettingsStore();
  const repo = useRepoStore();
  const graph = useGraphStore();
  const operations = useOperationsStore();

  const chosenTarget = shallowRef<ReviewTarget | null>(null);
  const comparisonTarget = shallowRef<ReviewTarget | null>(null);
  const graphCommit = computed(() => graph.selectedCommit?.hash ?? null);
  const target = computed<ReviewTarget | null>(
    () => comparisonTarget.value ?? chosenTarget.value ?? (graphCommit.value ? { kind: 'commit', hash: graphCommit.value } : null),
  );
  const key = computed(() => (target.value ? reviewKey(target.value) : null));

  const selectedPath = ref<string | null>(null);
  const revealed = ref(new Set<string>());
  const currentSymbol = ref<string | null>(null);
  const substitutes = shallowRef(new Map<string, DiffHunk>());
  const diffBase = ref<string | null>(null);
  const rangeEnd = ref<string | null>(null);

  const layout = computed<DiffLayout>(() => settings.values.diffLayout);
  const wrap = computed(() => settings.values.diffWrap);
  const ignoreWhitespace = computed(() => settings.values.diffIgnoreWhitespace);
  const wholeFile = computed(() => settings.values.diffWholeFile);
  const tabWidth = computed(() => settings.values.tabWidth);

  const filtersFromSettings = (): ReviewFilters => {
    const hide = settings.values.hideByDefault;
    return { hideGenerated: hide.generated, hideLockfiles: hide.lockfiles, hideTests: hide.tests };
  };
  const filters = ref<ReviewFilters>(filtersFromSettings());
  // Keyed by the defaults' values: every change of any setting (a pane resized)
  // hands out a new settings object, and that must not undo the session's choice.
  watch(
    () => JSON.stringify(filtersFromSettings()),
    () => (filters.value = filtersFromSettings()),
  );

  // ---- the change set ------------------------------------------------------------

  const ownChangeSet = shallowRef<ReviewChangeSet | null>(null);
  const owns = computed(() => comparisonTarget.value !== null || chosenTarget.value !== null || ignoreWhitespace.value);
  const changeSet = computed<ReviewChangeSet | null>(() => {
    if (owns.value) return ownChangeSet.value;
    const detail = graph.detail;
    if (!detail || detail.hash !== graphCommit.value) return null;
    const { files, additions, deletions, totalFiles, loading, error } = detail;
    return { files, additions, deletions, totalFiles, loading, ...(error && { error }) };
  });
  const files = computed<readonly FileDiff[]>(() => changeSet.value?.files ?? []);
  // The test is made anew only when the filters change: a streamed change set's
  // instalments are filtered on their own, added to what was shown before.
  const passesFilters = computed(() => {
    const now = filters.value;
    return (file: FileDiff) => !hiddenByFilters(file, now);
  });
  const filterFiles = growingFilter<FileDiff>();
  const filteredFiles = computed(() => filterFiles(files.value, passesFilters.value));

  let loadGeneration = 0;
  let stream: StreamHandle | null = null;
  let pathsOp: string | null = null;

  function cancelLoad() {
    loadGeneration += 1;
    void stream?.cancel();
    stream = null;
    if (pathsOp !== null) void cancelOperation(pathsOp).catch(() => undefined);
    pathsOp = null;
  }

  const diffOptions = () => ({ ...defaultDiffOptions(), ignoreWhitespace: ignoreWhitespace.value });

  async function fullReload(): Promise<void> {
    cancelLoad();
    const mine = loadGeneration;
    const root = repo.root;
    const shown = target.value;
    if (!shown || root === null) {
      ownChangeSet.value = null;
      return;
    }
    ownChangeSet.value = { files: [], additions: 0, deletions: 0, totalFiles: 0, loading: true };
    const opId = makeOperationId('review');
    operations.start(opId, 'computingDiff', undefined, { params: { target: targetLabel(shown) || shown.kind } });
    const pages = batchDiffPages((files, totals) => {
      const now = ownChangeSet.value;
      if (mine !== loadGeneration || !now) return;
      ownChangeSet.value = { ...now, files: grown(now.files, files), ...totals };
    });
    const handle = diff(root, diffTargetOf(shown), pages.add, diffOptions(), opId);
    stream = handle;
    try {
      await handle.done.finally(pages.drain);
      if (mine === loadGeneration && ownChangeSet.value) ownChangeSet.value = { ...ownChangeSet.value, loading: false };
    } catch (reason) {
      if (mine === loadGeneration && ownChangeSet.value)
        ownChangeSet.value = { ...ownChangeSet.value, loading: false, error: toAppError(reason) };
    } finally {
      operations.finish(opId);
      if (stream === handle) stream = null;
    }
  }

  async function diffOver(root: string, shown: ReviewTarget, paths: string[]): Promise<FileDiff[] | null> {
    if (paths.length > RELOAD_PATH_LIMIT || paths.some(isUnnameable)) return null;
    const opId = makeOperationId('review');
    pathsOp = opId;
    try {
      const answer = await diffPaths(root, diffTargetOf(shown), paths, diffOptions(), opId);
      return answer === null ? [] : answer.files;
    } catch {
      return null;
    } finally {
      if (pathsOp === opId) pathsOp = null;
    }
  }

  async function pathsReload(paths: string[]): Promise<boolean> {
    const root = repo.root;
    const shown = target.value;
    const own = ownChangeSet.value;
    if (!owns.value || !own || root === null || !shown) return true;
    if (own.error) return false;
    const generation = loadGeneration;
    const stale = () => generation !== loadGeneration || repo.root !== root;
    let diffed = expandReloadPaths(own.files, paths);
    let fresh = await diffOver(root, shown, diffed);
    if (stale()) return true;
    if (fresh === null) return false;
    if (shown.kind !== 'worktree') {
      const partners = renamePartnerPaths(own.files, diffed, fresh);
      if (partners.length > 0) {
        diffed = [...new Set([...diffed, ...partners])];
        fresh = await diffOver(root, shown, diffed);
        if (stale()) return true;
        if (fresh === null) return false;
      }
    }
    const merged = mergeReloadedFiles(ownChangeSet.value?.files ?? [], diffed, fresh);
    ownChangeSet.value = { ...ownChangeSet.value!, files: merged, ...sums(merged), totalFiles: merged.length };
    return true;
  }

  const scheduler = new ReloadScheduler({ full: fullReload, paths: pathsReload });

  function dropOwnChangeSet() {
    scheduler.clear();
    cancelLoad();
    ownChangeSet.value = null;
  }

  function reload() {
    if (owns.value) scheduler.request({ kind: 'full' });
    else {
      const index = graph.selectedIndex;
      if (index >= 0) graph.select(index);
    }
  }

  function onRepoChanged(payload: RepoChanged) {
    const shown = target.value;
    if (!owns.value || !shown) return;
    if (shown.kind === 'worktree' || shown.kind === 'revisionToWorktree') scheduler.request(classifyRepoChange(payload, true));
    else if (shown.kind === 'index') scheduler.request(classifyRepoChange(payload, false));
  }
  joinRepoChanges(onRepoChanged);

  // ---- target --------------------------------------------------------------------

  function forgetTargetState() {
    selectedPath.value = null;
    revealed.value = new Set();
    substitutes.value = new Map();
    currentSymbol.value = null;
  }

  function retarget(set: () => void) {
    const before = key.value;
    set();
    if (key.value !== before) forgetTargetState();
    if (owns.value) scheduler.request({ kind: 'full' });
    else dropOwnChangeSet();
  }

  const setTarget = (next: ReviewTarget | null) => retarget(() => (chosenTarget.value = next));
  const setComparisonTarget = (next: ReviewTarget | null) => retarget(() => (comparisonTarget.value = next));

  // The graph's commit, diffed by the store itself only to leave white space out.
  watch(graphCommit, () => {
    if (owns.value && comparisonTarget.value === null && chosenTarget.value === null) scheduler.request({ kind: 'full' });
  });

  watch(
    () => repo.root,
    () => {
      dropOwnChangeSet();
      chosenTarget.value = null;
      clearPins();
      forgetTargetState();
    },
  );

  const refSignature = computed(() => (target.value && repo.refsLoaded ? targetRefSignature(target.value, repo.refs) : null));
  watch([key, refSignature], ([nowKey, nowSignature], [oldKey, oldSignature]) => {
    if (nowKey === oldKey && nowSignature !== null && oldSignature !== null && nowSignature !== oldSignature) reload();
  });

  // The path `open` chose before the streamed change set delivered it, with the
  // key it was chosen for: the file panel keeps it selected until it arrives.
  const awaited = shallowRef<{ key: string | null; path: string } | null>(null);
  const awaitedPath = computed(() => awaited.value?.path ?? null);
  watch([files, () => changeSet.value?.loading ?? false, key], ([now, loading, nowKey]) => {
    const wanted = awaited.value;
    if (!wanted) return;
    if (wanted.key !== nowKey || now.some((file) => file.path === wanted.path) || !loading) awaited.value = null;
  });

  function select(path: string | null) {
    selectedPath.value = path;
    currentSymbol.value = null;
    awaited.value = null;
  }

  function reveal(path: string) {
    revealed.value = new Set(revealed.value).add(path);
  }

  function open(openKey: string | null, file: FileDiff | null) {
    if (openKey !== null && chosenTarget.value !== null && reviewKey(chosenTarget.value) !== openKey) setTarget(null);
    if (!file) return;
    const shown = { ...filters.value };
    if (isLockfile(file.path) && shown.hideLockfiles) shown.hideLockfiles = false;
    else if (file.isGenerated && shown.hideGenerated) shown.hideGenerated = false;
    if (file.isTest && shown.hideTests) shown.hideTests = false;
    filters.value = shown;
    select(file.path);
    const arriving = !changeSet.value || changeSet.value.loading;
    if (arriving && !files.value.some((each) => each.path === file.path)) awaited.value = { key: key.value, path: file.path };
  }

  // ---- options -------------------------------------------------------------------

  const setLayout = (value: DiffLayout) => settings.update('diffLayout', value);
  const setWrap = (value: boolean) => settings.update('diffWrap', value);
  const setWholeFile = (value: boolean) => settings.update('diffWholeFile', value);

  function setIgnoreWhitespace(value: boolean) {
    if (value === ignoreWhitespace.value) return;
    void settings.update('diffIgnoreWhitespace', value);
    if (comparisonTarget.value !== null || chosenTarget.value !== null || value) scheduler.request({ kind: 'full' });
    else dropOwnChangeSet();
  }

  function setFilter(filter: ReviewFilterKey, value: boolean) {
    filters.value = { ...filters.value, [filter]: value };
  }

  // ---- marks and notes -----------------------------------------------------------

  const annotations = createAnnotations(files, target, key);

  // ---- substitute hunks ----------------------------------------------------------

  function shownHunk(path: string): DiffHunk | null {
    return changeSet.value?.error ? (substitutes.value.get(path) ?? null) : null;
  }

  async function showNewFile(file: FileDiff): Promise<void> {
    const root = repo.root;
    const shown = target.value;
    const forget = () => {
      const all = new Map(substitutes.value);
      all.delete(file.path);
      substitutes.value = all;
    };
    if (root === null || !shown) return forget();
    const side = blobSides(shown, file).new;
    try {
      const blob = side ? await readBlob(root, side.at, side.path) : null;
      let text = blob?.text ?? '';
      if (text.endsWith('\n')) text = text.slice(0, -1);
      const lines = text.split('\n');
      const hunk: DiffHunk = {
        oldStart: 0,
        oldLines: 0,
        newStart: 1,
        newLines: lines.length,
        header: `@@ -0,0 +1,${lines.length} @@`,
        lines: lines.map((line, at) => ({
          kind: 'added' as const,
          oldNumber: null,
          newNumber: at + 1,
          text: line,
          noNewline: false,
          spans: [],
        })),
      };
      substitutes.value = new Map(substitutes.value).set(file.path, hunk);
    } catch {
      forget();
    }
  }

  // ---- the graph's pins ----------------------------------------------------------

  /** A pinned diff base makes the review read the range from it to the range end, or to HEAD. */
  function pin(set: () => void): void {
    set();
    if (diffBase.value !== null) setTarget({ kind: 'range', from: diffBase.value, to: rangeEnd.value ?? 'HEAD', threeDot: false });
    else if (chosenTarget.value?.kind === 'range') setTarget(null);
  }
  const setDiffBase = (revision: string | null) => pin(() => (diffBase.value = revision));
  const setRangeEnd = (revision: string | null) => pin(() => (rangeEnd.value = revision));
  function clearPins() {
    diffBase.value = null;
    rangeEnd.value = null;
  }

  return {
    chosenTarget,
    comparisonTarget,
    target,
    key,
    changeSet,
    files,
    filteredFiles,
    selectedPath,
    awaitedPath,
    revealed,
    marks: annotations.marks,
    notes: annotations.notes,
    filters,
    layout,
    wrap,
    ignoreWhitespace,
    wholeFile,
    tabWidth,
    currentSymbol,
    diffBase,
    rangeEnd,
    reviewedFiles: annotations.reviewedFiles,
    reviewedCount: annotations.reviewedCount,
    changedFiles: annotations.changedFiles,
    changedCount: annotations.changedCount,
    setTarget,
    setComparisonTarget,
    select,
    reveal,
    open,
    reload,
    onRepoChanged,
    setLayout,
    setWrap,
    setWholeFile,
    setIgnoreWhitespace,
    setFilter,
    isReviewed: annotations.isReviewed,
    isChanged: annotations.isChanged,
    isHunkReviewed: annotations.isHunkReviewed,
    toggleReviewed: annotations.toggleReviewed,
    toggleHunkReviewed: annotations.toggleHunkReviewed,
    setNote: annotations.setNote,
    loadAnnotations: annotations.loadAnnotations,
    shownHunk,
    showNewFile,
    setDiffBase,
    setRangeEnd,
    clearPins,
    hiddenByFilters: (file: FileDiff) => hiddenByFilters(file, filters.value),
  };
});

export type ReviewStore = ReturnType<typeof useReviewStore>;
