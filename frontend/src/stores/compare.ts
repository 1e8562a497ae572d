// Store `compare`: the comparison of the active tab's two endpoints, its merge
// preview and the commits only on each side. One run at a time: a new run
// raises the generation, so answers of an earlier pair are dropped, and every
// back-end call of the earlier run is cancelled; a side walk that stays open
// on the back end is closed as well.
import { defineStore } from 'pinia';
import { computed, ref, shallowRef, watch } from 'vue';
import {
  cancelOperation,
  closeWalk,
  compare as runCompare,
  makeOperationId,
  mergePreview,
  toAppError,
  walkCommits,
  walkContinue,
  type AppError,
  type StreamHandle,
} from '../client';
import type * as v from 'valibot';
import { onRepoChanged as joinRepoChanges } from './repoChanges';
import type { CommitRow, Comparison, MergePreview, Ref, RepoChanged, WalkPage } from '../schemas';
import { useOperationsStore } from './operations';
import { useGraphStore } from './graph';
import { useRepoStore } from './repo';
import { useReviewStore } from './review/store';
import type { ReviewTarget } from '../model/reviewTarget';
import type { ComparisonEndpoint, ComparisonPair } from './settings';
import { useShellStore } from './shell';
import { useTabsStore } from './tabs';

export type Side = 'a' | 'b';
export type Preview = v.InferOutput<typeof MergePreview>;

export interface SideList {
  commits: readonly CommitRow[];
  loading: boolean;
  error: AppError | null;
  walkId: string | null;
  nextIndex: number;
  done: boolean;
}

/** Commits a side asks for per request. */
export const sidePageSize = 500;

const emptySide = (): SideList => ({ commits: [], loading: false, error: null, walkId: null, nextIndex: 0, done: false });
const emptySides = (): Record<Side, SideList> => ({ a: emptySide(), b: emptySide() });

/** Lane numbers of branches: local and remote branches each counted 1, 2, 3 … in their order. */
export function refLanes(refs: readonly Ref[]): Map<string, number> {
  const lanes = new Map<string, number>();
  let local = 0;
  let remote = 0;
  for (const entry of refs) {
    if (entry.kind === 'local-branch') lanes.set(entry.fullName, ++local);
    else if (entry.kind === 'remote-branch') lanes.set(entry.fullName, ++remote);
  }
  return lanes;
}

/** The lane of an endpoint's rev among `lanes`; 0 when it names no branch. */
export function endpointLane(lanes: ReadonlyMap<string, number>, rev: string): number {
  return lanes.get(rev) ?? lanes.get(`refs/heads/${rev}`) ?? lanes.get(`refs/remotes/${rev}`) ?? 0;
}

export const rangeTargetOf = (pair: ComparisonPair): ReviewTarget => ({ kind: 'range', from: pair.a.rev, to: pair.b.rev, threeDot: true });

export const useCompareStore = defineStore('compare', () => {
  const repo = useRepoStore();
  const graph = useGraphStore();
  const tabs = useTabsStore();
  const review = useReviewStore();
  const shell = useShellStore();
  const operations = useOperationsStore();

  const endpoints = computed<ComparisonPair | null>(() => tabs.activePair);
  const active = computed(() => endpoints.value !== null);
  const waiting = computed(() => active.value && repo.state.kind === 'opening');

  const comparison = shallowRef<Comparison | null>(null);
  const comparisonError = shallowRef<AppError | null>(null);
  const comparing = ref(false);
  const preview = shallowRef<Preview | null>(null);
  const previewError = shallowRef<AppError | null>(null);
  const previewing = ref(false);
  const sides = shallowRef<Record<Side, SideList>>(emptySides());

  const same = computed(() => comparison.value?.relation === 'same');
  const conflicts = computed(() => new Set(preview.value?.kind === 'conflicts' ? preview.value.conflicts : []));

  let generation = 0;
  const sideStreams: Record<Side, StreamHandle | null> = { a: null, b: null };
  let previewOpId: string | null = null;

  function setSide(side: Side, change: (list: SideList) => SideList): void {
    sides.value = { ...sides.value, [side]: change(sides.value[side]) };
  }

  /** Stops a side's walk: its stream is cancelled and its walk, which the back end keeps even when ended, is closed. */
  function stopSide(side: Side): void {
    void sideStreams[side]?.cancel();
    sideStreams[side] = null;
    const list = sides.value[side];
    if (list.walkId !== null) void closeWalk(list.walkId).catch(() => undefined);
  }

  /** Drops the work in flight; with `clear`, what the last run found goes too. */
  function drop(clear: boolean): void {
    generation += 1;
    stopSide('a');
    stopSide('b');
    if (previewOpId !== null) void cancelOperation(previewOpId).catch(() => undefined);
    previewOpId = null;
    comparing.value = false;
    previewing.value = false;
    // A stopped walk cannot continue: its side keeps its rows but brings no more instalments.
    sides.value = clear
      ? emptySides()
      : { a: { ...sides.value.a, loading: false, walkId: null }, b: { ...sides.value.b, loading: false, walkId: null } };
    if (!clear) return;
    comparison.value = null;
    comparisonError.value = null;
    preview.value = null;
    previewError.value = null;
  }

  function receivePage(side: Side, mine: number, page: WalkPage): void {
    if (mine !== generation) return;
    setSide(side, (list) => ({
      ...list,
      commits: list.commits.concat(page.commits),
      walkId: page.walkId,
      nextIndex: page.index + 1,
      done: page.done,
    }));
  }

  function followSide(side: Side, mine: number, handle: StreamHandle): void {
    sideStreams[side] = handle;
    handle.done
      .then(
        () => {
          if (mine === generation && sideStreams[side] === handle) setSide(side, (list) => ({ ...list, loading: false }));
        },
        (reason: unknown) => {
          if (mine !== generation || sideStreams[side] !== handle) return;
          const error = toAppError(reason);
          if (error.code === 'op.cancelled') setSide(side, (list) => ({ ...list, loading: false }));
          else setSide(side, (list) => ({ ...list, loading: false, error, done: true }));
        },
      )
      .finally(() => {
        if (sideStreams[side] === handle) sideStreams[side] = null;
      });
  }

  function startSide(side: Side, root: string, exclude: string, include: string, mine: number): void {
    setSide(side, () => ({ ...emptySide(), loading: true }));
    const handle = walkCommits(
      root,
      { kind: 'range', exclude, include },
      (page) => receivePage(side, mine, page),
      { pageSize: sidePageSize, order: 'lazy' },
      1,
      makeOperationId('side'),
    );
    followSide(side, mine, handle);
  }

  function loadMore(side: Side): void {
    const list = sides.value[side];
    if (list.loading || list.done || list.walkId === null) return;
    const mine = generation;
    setSide(side, (current) => ({ ...current, loading: true }));
    const handle = walkContinue(list.walkId, list.nextIndex, (page) => receivePage(side, mine, page), 1, makeOperationId('side'));
    followSide(side, mine, handle);
  }

  function startPreview(root: string, a: string, b: string, mine: number): void {
    previewing.value = true;
    const opId = makeOperationId('preview');
    previewOpId = opId;
    mergePreview(root, a, b, opId)
      .then(
        (answer) => {
          if (mine === generation) preview.value = answer;
        },
        (reason: unknown) => {
          if (mine === generation) previewError.value = toAppError(reason);
        },
      )
      .finally(() => {
        if (mine === generation) previewing.value = false;
        if (previewOpId === opId) previewOpId = null;
      });
  }

  async function reload(): Promise<void> {
    drop(true);
    const pair = endpoints.value;
    const root = repo.root;
    if (pair === null || root === null || repo.state.kind !== 'ready') return;
    const mine = generation;
    review.setComparisonTarget(rangeTargetOf(pair));
    comparing.value = true;
    const opId = makeOperationId('compare');
    operations.start(opId, 'comparing', undefined, { params: { a: pair.a.label, b: pair.b.label } });
    try {
      const answer = await runCompare(root, pair.a.rev, pair.b.rev, opId);
      if (mine !== generation) return;
      comparison.value = answer;
      if (answer.relation === 'same') return;
      startPreview(root, pair.a.rev, pair.b.rev, mine);
      startSide('a', root, answer.b.hash, answer.a.hash, mine);
      startSide('b', root, answer.a.hash, answer.b.hash, mine);
    } catch (reason) {
      if (mine === generation) comparisonError.value = toAppError(reason);
    } finally {
      if (mine === generation) comparing.value = false;
      operations.finish(opId);
    }
  }

  // Runs follow the pair and the repository's readiness; another repository clears everything.
  const pairKey = computed(() => (endpoints.value ? JSON.stringify([endpoints.value.a.rev, endpoints.value.b.rev]) : null));
  watch(
    () => repo.root,
    () => drop(true),
  );
  watch(
    [pairKey, () => repo.state.kind === 'ready'],
    ([key, ready]) => {
      if (key !== null && ready) {
        void reload();
        return;
      }
      drop(false);
      if (key === null) review.setComparisonTarget(null);
    },
    { immediate: true },
  );

  function onRepoChanged(kinds: RepoChanged['kinds']): void {
    if (active.value && kinds.includes('refs')) void reload();
  }
  joinRepoChanges((payload) => onRepoChanged(payload.kinds));

  function open(a: ComparisonEndpoint, b: ComparisonEndpoint): void {
    tabs.openComparison(a, b);
  }

  function setEndpoint(side: Side, endpoint: ComparisonEndpoint): void {
    const pair = endpoints.value;
    if (!pair) return;
    if (side === 'a') tabs.setPair(endpoint, pair.b);
    else tabs.setPair(pair.a, endpoint);
  }

  function swap(): void {
    const pair = endpoints.value;
    if (pair) tabs.setPair(pair.b, pair.a);
  }

  function openInReview(): void {
    const pair = endpoints.value;
    if (!pair) return;
    shell.setLayoutMode('review');
    review.setTarget(rangeTargetOf(pair));
  }

  /** Selects the commit in the graph when the graph has it at hand; answers whether it had. */
  function selectCommit(hash: string): boolean {
    const found = graph.rowOf(hash);
    if (!found) return false;
    graph.select(found.index);
    return true;
  }

  function openCommit(hash: string): void {
    selectCommit(hash);
    shell.setLayoutMode('review');
    review.setTarget({ kind: 'commit', hash });
  }

  return {
    endpoints,
    active,
    waiting,
    comparison,
    comparisonError,
    comparing,
    preview,
    previewError,
    previewing,
    sides,
    same,
    conflicts,
    open,
    setEndpoint,
    swap,
    reload,
    loadMore,
    openInReview,
    openCommit,
    selectCommit,
    onRepoChanged,
  };
});

export type CompareStore = ReturnType<typeof useCompareStore>;
