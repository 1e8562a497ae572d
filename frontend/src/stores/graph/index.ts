// Store `graph`: the commit graph of the open repository. It follows the
// repository store (`follow`) and owns the walk (walk.ts: the paged rows, the
// selection with its commit's diff, the tips check), the screen's filters
// turned into the walk's scope and filter, the count of the scope, the
// authors seen, go to HEAD, a file's commits, and the diff base and range end
// pins. Created with the frame, before any repository opens.
import { defineStore } from 'pinia';
import { computed, nextTick, shallowRef, watch } from 'vue';
import { countCommits } from '../../client';
import type { CommitRow } from '../../schemas';
import { samePath, sameItems } from '../../helpers';
import { useProjectsStore } from '../projects';
import { useRepoStore } from '../repo';
import { useSettingsStore } from '../settings';
import { useShellStore } from '../shell';
import { createWalk, type AuthorCount } from './walk';
import {
  defaultGraphFilters,
  isActive as filtersActive,
  isFiltered as filtersFiltered,
  matchBranchPattern,
  normalizeFilterPath,
  walkFilterFor,
  tipsSignature,
  walkScopeFor,
  type DateRange,
  type FilterScope,
  type GraphFilters,
} from '../../model/graphFilters';

export * from '../../model/graphFilters';
export type { CommitDetail, WalkState } from './walk';

export type AuthorSeen = AuthorCount;

export type GoToHeadAnswer = 'selected' | 'outside' | 'none';

/** How far past HEAD's time go to HEAD keeps loading before it gives up. */
const headSlackSeconds = 86_400;

export const useGraphStore = defineStore('graph', () => {
  const repo = useRepoStore();
  const settings = useSettingsStore();
  const shell = useShellStore();

  const authors = shallowRef<ReadonlyMap<string, AuthorSeen>>(new Map());

  /**
   * The open's first rows are drawn in the frame after their instalment came in; the
   * frame's other reads wait for that frame, whose render and paint their
   * answers would otherwise hold back. A hidden page draws no frames.
   */
  let firstRowsFrame = 0;
  function rowsAnswered(): void {
    if (repo.settledRoot !== null || firstRowsFrame !== 0) return;
    const generation = repo.openGeneration();
    const settle = () => {
      firstRowsFrame = 0;
      if (generation === repo.openGeneration()) repo.noteFirstRows();
    };
    if (document.visibilityState === 'hidden') settle();
    else firstRowsFrame = requestAnimationFrame(settle);
  }
  function stopFirstRowsFrame(): void {
    if (firstRowsFrame !== 0) cancelAnimationFrame(firstRowsFrame);
    firstRowsFrame = 0;
  }
  const walk = createWalk({
    readyRoot: repo.readyRoot,
    openGeneration: repo.openGeneration,
    refreshRefs: (options) => repo.refreshRefs(options),
    hideRemotes: () => settings.values.graphHideRemotes,
    walked: foldAuthors,
    answered: rowsAnswered,
    rowsDrawn: () => repo.settledRoot !== null,
  });
  const rows = walk.state;
  repo.follow({
    // The authors go with the walk, at every open and close: an open's first
    // instalment can come before the open's answer sets the root.
    reset: () => {
      stopFirstRowsFrame();
      walk.internal.resetWalk();
      authors.value = new Map();
    },
    opening: walk.internal.startEarly,
    opened: (root) => walk.internal.opened(root, samePath),
    refsReadStarted: walk.internal.beginRefsRead,
    refsRead: (tick, list, latest) => walk.internal.tipsCheck(tick, list ? tipsSignature(list) : null, latest),
  });
  // Created after a repository opened (a test, a late first use): walk it now.
  if (repo.readyRoot() !== null) {
    walk.internal.resetWalk();
    walk.actions.startWalk(0);
  }

  const filters = shallowRef<GraphFilters>(defaultGraphFilters());
  const total = shallowRef<{ count: number; capped: boolean } | null>(null);

  const hideRemotes = computed(() => settings.values.graphHideRemotes);
  const isFiltered = computed(() => filtersFiltered(filters.value));
  const isActive = computed(() => filtersActive(filters.value));
  const matches = computed(() => rows.commits.value.length);
  const authorList = computed(() => [...authors.value.values()].sort((a, b) => b.count - a.count || a.name.localeCompare(b.name)));
  /** The open repository's remotes once the remotes store has read them (it hands them in), else null. */
  const remoteNames = shallowRef<readonly { name: string }[] | null>(null);
  function knowRemotes(list: readonly { name: string }[] | null): void {
    remoteNames.value = list;
  }
  const patternMatches = computed(() => {
    const scope = filters.value.scope;
    return scope.kind === 'pattern' ? matchBranchPattern(scope.pattern, repo.refs, remoteNames.value) : [];
  });
  // The same list while its names stay the same: the commit list takes it, and a
  // new one at each change of the filters would render the list before the walk's answer.
  const scopeRemotes = computed<string[]>((previous) => {
    const scope = filters.value.scope;
    const names = scope.kind === 'ref' ? [scope.fullName] : patternMatches.value;
    const remotes = names.filter((name) => name.startsWith('refs/remotes/')).map((name) => name.slice('refs/remotes/'.length));
    return previous && sameItems(previous, remotes) ? previous : remotes;
  });
  const askedScope = computed(() =>
    walkScopeFor(filters.value.scope, hideRemotes.value, repo.repo?.currentBranch ?? null, patternMatches.value),
  );
  const scopeText = computed(() => JSON.stringify(askedScope.value));

  /** The walk scope the last restart asked for, so a follow-up never restarts twice. */
  let walkedScope = '';

  function restart(target?: string | null): void {
    walkedScope = scopeText.value;
    walk.actions.restartWalk(askedScope.value, walkFilterFor(filters.value, Date.now()), target);
  }

  function change(next: Partial<GraphFilters>): void {
    const before = filters.value;
    const after = { ...before, ...next };
    const same = (Object.keys(next) as (keyof GraphFilters)[]).every((key) => JSON.stringify(before[key]) === JSON.stringify(after[key]));
    if (same) return;
    const scopeBefore = scopeText.value;
    filters.value = after;
    if ('scope' in next && Object.keys(next).length === 1 && scopeText.value === scopeBefore) return;
    restart();
  }

  const setText = (text: string) => change({ text });
  const setScope = (scope: FilterScope) => change({ scope });
  const setAuthor = (author: string) => change({ author });
  const setDateRange = (dateRange: DateRange) => change({ dateRange });
  const setPath = (path: string) => change({ path: normalizeFilterPath(path) });

  async function setHideRemotes(on: boolean): Promise<void> {
    const before = scopeText.value;
    await settings.update('graphHideRemotes', on);
    if (scopeText.value !== before) restart();
  }

  function clear(): void {
    if (!isActive.value) return;
    filters.value = defaultGraphFilters();
    restart();
  }

  // A "current" or pattern scope follows the branch and the refs it names.
  watch(scopeText, (now) => {
    const kind = filters.value.scope.kind;
    if (now !== walkedScope && (kind === 'current' || kind === 'pattern')) restart();
  });
  // A branch or tag scope whose ref was deleted, here or by git outside, walks
  // every branch: its own walk could only fail. At once, so the walk again of
  // the refs read that found it gone walks every branch too.
  const scopeRefGone = computed(() => {
    const scope = filters.value.scope;
    return scope.kind === 'ref' && repo.refsLoaded && !repo.refs.some((entry) => entry.fullName === scope.fullName);
  });
  watch(scopeRefGone, (gone) => gone && setScope({ kind: 'all' }), { flush: 'sync' });

  // Counting: once per scope and walk version, not per filter; an open's count once its first rows are drawn.
  let countedScope: string | null = null;
  let countedVersion = -1;
  let countGeneration = 0;
  watch(
    [() => repo.settledRoot, () => rows.walk.value !== null, scopeText, () => rows.walkVersion.value],
    ([root, walking, scope, version]) => {
      if (root === null || !walking) return;
      if (scope === countedScope && version === countedVersion) return;
      if (scope !== countedScope) total.value = null;
      countedScope = scope;
      countedVersion = version;
      countGeneration += 1;
      const mine = countGeneration;
      countCommits(root, askedScope.value).then(
        (answer) => {
          if (mine === countGeneration) total.value = answer;
        },
        () => {
          if (mine === countGeneration) countedScope = null;
        },
      );
    },
  );

  // Authors: folded in as instalments are walked.
  function foldAuthors(walked: readonly AuthorCount[]): void {
    if (walked.length === 0) return;
    const next = new Map(authors.value);
    for (const { name, email, count } of walked) {
      const seen = next.get(name);
      next.set(name, seen ? { ...seen, count: seen.count + count } : { name, email, count });
    }
    authors.value = next;
  }

  /** The row HEAD points at, once walked. */
  const headRow = computed(() => [...rows.marked.value.values()].find((entry) => entry.row.refs.includes('HEAD'))?.row ?? null);

  /** The rows the page has at hand: those held, in list order, then the other rows with refs. */
  const rowsAtHand = computed<CommitRow[]>(() => {
    const list = rows.commits.value.heldRows();
    const seen = new Set(list.map((row) => row.hash));
    for (const { row } of rows.marked.value.values()) if (!seen.has(row.hash)) list.push(row);
    return list;
  });

  watch(
    () => repo.root,
    (root, before) => {
      if (root === before) return;
      filters.value = defaultGraphFilters();
      total.value = null;
      countedScope = null;
      countedVersion = -1;
      countGeneration += 1;
    },
    { flush: 'sync' },
  );

  let headGeneration = 0;
  async function goToHead(): Promise<GoToHeadAnswer> {
    const headRef = repo.refs.find((entry) => entry.kind === 'head');
    let hash: string | null = headRef?.target ?? null;
    let time: number | null = headRef?.committedAt ?? null;
    if (hash === null) {
      const row = headRow.value;
      if (!row) return 'none';
      hash = row.hash;
      time = row.committer.time;
    }
    headGeneration += 1;
    const mine = headGeneration;
    const keyOf = () => JSON.stringify([repo.root, rows.walkVersion.value, rows.walkScope.value, rows.walkFilter.value ?? null]);
    const key = keyOf();
    for (;;) {
      if (mine !== headGeneration || keyOf() !== key || repo.state.kind !== 'ready' || rows.walkError.value) return 'none';
      // A restart (Show all clears the filters first) or a reload leaves the old rows on screen until
      // its first instalment: the answer waits for the new walk's rows.
      if (!rows.reloading.value) {
        const found = walk.actions.rowOf(hash);
        if (found) {
          walk.actions.select(found.index);
          return 'selected';
        }
        const last = rows.lastRow.value;
        if (time !== null && last && last.committer.time < time - headSlackSeconds) return 'outside';
        if (rows.canLoadMore.value) walk.actions.loadMore();
        else if (!rows.streaming.value && repo.settledRoot !== null) return 'outside';
      }
      await new Promise<void>((resolve) => {
        const sources = [
          () => rows.commits.value.length,
          () => rows.streaming.value,
          () => rows.reloading.value,
          () => repo.settledRoot,
          keyOf,
        ];
        const stop = watch(sources, () => {
          stop();
          resolve();
        });
      });
    }
  }

  /** Shows the commits that touched `path` (a file's history), opening its repository first when given. */
  async function showFileCommits(path: string, repositoryRoot: string | null = null): Promise<void> {
    if (repositoryRoot !== null && (repo.root === null || !samePath(repo.root, repositoryRoot))) {
      await useProjectsStore().show(repositoryRoot);
      await nextTick();
      if (repo.root === null || !samePath(repo.root, repositoryRoot)) {
        const state = repo.state;
        if (state.kind === 'error' && samePath(state.path, repositoryRoot)) shell.setLayoutMode('graph');
        return;
      }
    }
    const wasGraph = shell.layoutMode === 'graph';
    const next = { ...defaultGraphFilters(), scope: filters.value.scope, path: normalizeFilterPath(path) };
    const now = filters.value;
    if (next.text !== now.text || next.author !== now.author || next.dateRange !== now.dateRange || next.path !== now.path) {
      filters.value = next;
      restart(wasGraph ? undefined : null);
    }
    shell.setLayoutMode('graph');
  }

  return {
    ...rows,
    ...walk.actions,
    filters,
    total,
    authors,
    authorList,
    rowsAtHand,
    headRow,
    hideRemotes,
    isFiltered,
    isActive,
    matches,
    patternMatches,
    scopeRemotes,
    remoteNames,
    knowRemotes,
    setText,
    setScope,
    setAuthor,
    setDateRange,
    setPath,
    setHideRemotes,
    clear,
    goToHead,
    showFileCommits,
  };
});

export type GraphStore = ReturnType<typeof useGraphStore>;
