// The graph's walk: the paged commits of the open repository, its rows, the
// selected row with its commit's diff, and the tips check that walks again
// when a ref moved on disk. Answers that come late are dropped by the open,
// walk and diff generations.
import { computed, ref, shallowRef } from 'vue';
import {
  closeWalk,
  defaultWalkOptions,
  diff,
  makeOperationId,
  toAppError,
  walkCommits,
  walkContinue,
  type AppError,
  type StreamHandle,
} from '../../client';
import type { CommitRow, FileDiff, WalkPage } from '../../schemas';
import { shortHash } from '../../helpers';
import type { RefsReadOptions } from '../repo';
import type { WalkFilter, WalkScope } from '../../model/graphFilters';
import { batchDiffPages } from '../diffPages';
import { useOperationsStore } from '../operations';

export interface WalkState {
  walkId: string;
  nextIndex: number;
  done: boolean;
  /** Pages below this index are walked again after a restart but not appended. */
  skipBefore: number;
}

export interface CommitDetail {
  hash: string;
  files: readonly FileDiff[];
  additions: number;
  deletions: number;
  totalFiles: number;
  loading: boolean;
  error?: AppError;
}

/** Pages a first walk and every continuation ask for. */
export const pagesPerRequest = 10;
/**
 * A filter's first request asks for one page: the pages after it would reach
 * the page before its rows' first frame and hold that frame back. The list
 * asks for the rest as soon as the first page is in.
 */
export const filteredFirstPages = 1;
/** How long a commit diff runs before the status bar names it. */
const diffLabelDelayMs = 150;
/**
 * How long a walk request runs before the status bar names it: a filter's
 * first page mostly comes sooner, and a label that shows and goes again
 * would draw a frame of its own just before the rows' frame.
 */
export const walkLabelDelayMs = 150;
/**
 * How long a restarted walk leaves the old rows on screen for its first page:
 * a quick answer replaces them in one frame instead of an empty list's frame
 * and then the rows'; a slow one empties the list after this.
 */
export const restartHoldMs = 150;

export interface WalkContext {
  /** The open repository's root while it is ready, else null. */
  readyRoot: () => string | null;
  /** Raised at every open and close. */
  openGeneration: () => number;
  /** Reads the refs; used by `reloadWalk`. */
  refreshRefs: (options?: RefsReadOptions) => Promise<void>;
  hideRemotes: () => boolean;
}

interface Tips {
  tips: string;
  tick: number;
}

export function createWalk(context: WalkContext) {
  const operations = useOperationsStore();

  const commits = shallowRef<readonly CommitRow[]>([]);
  const walk = shallowRef<WalkState | null>(null);
  const walkScope = shallowRef<WalkScope>({ kind: 'all' });
  const walkFilter = shallowRef<WalkFilter | undefined>(undefined);
  /** The filter the rows on screen were walked with: it lags `walkFilter` while a restart holds the old rows. */
  const rowsFilter = shallowRef<WalkFilter | undefined>(undefined);
  const streaming = ref(false);
  const walkError = shallowRef<AppError | null>(null);
  const selectedIndex = ref(-1);
  const detail = shallowRef<CommitDetail | null>(null);
  const reloading = ref(false);
  const walkVersion = ref(0);

  const selectedCommit = computed(() => commits.value[selectedIndex.value] ?? null);
  const canLoadMore = computed(() => context.readyRoot() !== null && walk.value !== null && !walk.value.done && !streaming.value);

  let walkGeneration = 0;
  /** A hash to select when it arrives; null: none. */
  let pendingTarget: string | null = null;
  let restarting = false;
  let walkStream: StreamHandle | null = null;
  let diffStream: StreamHandle | null = null;
  let diffGeneration = 0;
  let holdTimer: ReturnType<typeof setTimeout> | null = null;

  // Tips bookkeeping: which refs read says what the rows on screen were walked from.
  let tick = 0;
  const pendingReads = new Set<number>();
  let walkStartTick = 0;
  let baseline: Tips | null = null;
  let deferred: Tips | null = null;

  const walkOptions = () => ({ ...defaultWalkOptions(), ...(walkFilter.value && { filter: walkFilter.value }) });

  function cancelDiff(): void {
    diffGeneration += 1;
    void diffStream?.cancel();
    diffStream = null;
  }

  function select(index: number, keepDetail = false): void {
    const row = commits.value[index];
    if (!row) return;
    selectedIndex.value = index;
    if (keepDetail && detail.value?.hash === row.hash) return;
    const root = context.readyRoot();
    if (root === null) return;
    cancelDiff();
    const mine = diffGeneration;
    detail.value = { hash: row.hash, files: [], additions: 0, deletions: 0, totalFiles: 0, loading: true };
    const opId = makeOperationId('commit-diff');
    const timer = setTimeout(
      () => operations.start(opId, 'loadingDiff', undefined, { params: { hash: shortHash(row.hash) } }),
      diffLabelDelayMs,
    );
    const pages = batchDiffPages((files, totals) => {
      const now = detail.value;
      if (mine !== diffGeneration || !now) return;
      detail.value = { ...now, files: now.files.concat(files), ...totals };
    });
    const handle = diff(root, { kind: 'commit', hash: row.hash }, pages.add, undefined, opId);
    diffStream = handle;
    handle.done
      .then(
        () => {
          pages.flush();
          if (mine === diffGeneration && detail.value) detail.value = { ...detail.value, loading: false };
        },
        (reason: unknown) => {
          pages.flush();
          if (mine === diffGeneration && detail.value) detail.value = { ...detail.value, loading: false, error: toAppError(reason) };
        },
      )
      .finally(() => {
        clearTimeout(timer);
        operations.finish(opId);
        if (diffStream === handle) diffStream = null;
      });
  }

  function clearSelection(): void {
    selectedIndex.value = -1;
  }

  function stopHold(): void {
    if (holdTimer !== null) clearTimeout(holdTimer);
    holdTimer = null;
  }

  /** Ends a reload's or a restart's hold on the old rows. */
  function dropOldRows(): void {
    stopHold();
    reloading.value = false;
    commits.value = [];
    rowsFilter.value = walkFilter.value;
    clearSelection();
  }

  function clearDetail(): void {
    cancelDiff();
    detail.value = null;
  }

  function markWalkStart(): void {
    tick += 1;
    walkStartTick = tick;
    if (deferred) {
      baseline = deferred;
      deferred = null;
    }
  }

  /** Where a stream's pages start being appended; null: the walk state's mark. */
  interface SkipMark {
    value: number;
  }

  function receiveWalkPage(page: WalkPage, openGeneration: number, generation: number, mark: SkipMark | null): void {
    if (openGeneration !== context.openGeneration() || generation !== walkGeneration) return;
    if (reloading.value) dropOldRows();
    const skip = mark ? mark.value : (walk.value?.skipBefore ?? 0);
    const before = commits.value.length;
    if (page.index === 0 && skip > 0 && page.commits[0]?.hash !== commits.value[0]?.hash) {
      // The commits changed since the rows were loaded: start over from this page.
      commits.value = page.commits;
      clearSelection();
      clearDetail();
      walk.value = { walkId: page.walkId, nextIndex: 1, done: page.done, skipBefore: 0 };
      if (mark) mark.value = 0;
      pickSelection(0);
      return;
    }
    if (page.index >= skip && page.commits.length > 0) commits.value = commits.value.concat(page.commits);
    walk.value = { walkId: page.walkId, nextIndex: page.index + 1, done: page.done, skipBefore: skip };
    pickSelection(before);
  }

  function pickSelection(appendedFrom: number): void {
    if (selectedIndex.value >= 0 || commits.value.length === 0) return;
    if (pendingTarget === null) {
      select(0);
      return;
    }
    const rows = commits.value;
    for (let index = appendedFrom; index < rows.length; index += 1) {
      if (rows[index]!.hash === pendingTarget) {
        pendingTarget = null;
        select(index, true);
        return;
      }
    }
  }

  function settlePendingSelection(): void {
    pendingTarget = null;
    if (selectedIndex.value >= 0) return;
    if (commits.value.length > 0) select(0);
    else clearDetail();
  }

  /** Names the walk request in the status bar once it has run a while; answers what ends it. */
  function announceWalk(opId: string): () => void {
    const timer = setTimeout(() => operations.start(opId, 'loadingHistory'), walkLabelDelayMs);
    return () => {
      clearTimeout(timer);
      operations.finish(opId);
    };
  }

  function followWalkEnd(handle: StreamHandle, finish: () => void, openGeneration: number, generation: number): void {
    const current = () => openGeneration === context.openGeneration() && generation === walkGeneration;
    handle.done.then(
      () => {
        finish();
        if (!current()) return;
        restarting = false;
        streaming.value = false;
        settlePendingSelection();
      },
      (reason: unknown) => {
        finish();
        if (!current()) return;
        const error = toAppError(reason);
        const state = walk.value;
        if (error.code === 'op.unknown_walk' && state && !restarting) {
          // The back end dropped an idle walk: walk again, skipping what is shown.
          restarting = true;
          startWalk(state.nextIndex);
          return;
        }
        if (reloading.value) dropOldRows();
        walkError.value = error;
        if (state) walk.value = { ...state, done: true };
        streaming.value = false;
        settlePendingSelection();
      },
    );
  }

  function startWalk(from = 0): void {
    const root = context.readyRoot();
    if (root === null) return;
    markWalkStart();
    const openGeneration = context.openGeneration();
    const generation = walkGeneration;
    streaming.value = true;
    walkError.value = null;
    const opId = makeOperationId('walk');
    const finish = announceWalk(opId);
    const mark: SkipMark = { value: from };
    const handle = walkCommits(
      root,
      walkScope.value,
      (page) => receiveWalkPage(page, openGeneration, generation, mark),
      walkOptions(),
      from + (walkFilter.value && from === 0 ? filteredFirstPages : pagesPerRequest),
      opId,
    );
    walkStream = handle;
    followWalkEnd(handle, finish, openGeneration, generation);
  }

  function loadMore(): void {
    const state = walk.value;
    if (!canLoadMore.value || !state) return;
    const openGeneration = context.openGeneration();
    const generation = walkGeneration;
    streaming.value = true;
    const opId = makeOperationId('walk');
    const finish = announceWalk(opId);
    const handle = walkContinue(
      state.walkId,
      state.nextIndex,
      (page) => receiveWalkPage(page, openGeneration, generation, null),
      pagesPerRequest,
      opId,
    );
    walkStream = handle;
    followWalkEnd(handle, finish, openGeneration, generation);
  }

  function cancelWalk(): void {
    walkGeneration += 1;
    void walkStream?.cancel();
    walkStream = null;
    // An ended walk is kept for its pages too.
    const state = walk.value;
    if (state) void closeWalk(state.walkId).catch(() => undefined);
    restarting = false;
    stopHold();
  }

  function restartWalk(scope: WalkScope, filter: WalkFilter | undefined, target?: string | null): void {
    walkScope.value = scope;
    walkFilter.value = filter;
    if (context.readyRoot() === null) return;
    cancelWalk();
    pendingTarget = target !== undefined ? target : (selectedCommit.value?.hash ?? null);
    walk.value = null;
    if (commits.value.length > 0) {
      reloading.value = true;
      holdTimer = setTimeout(dropOldRows, restartHoldMs);
    } else {
      dropOldRows();
    }
    startWalk(0);
  }

  function walkAgain(target?: string | null): void {
    walkVersion.value += 1;
    cancelWalk();
    pendingTarget = target ?? selectedCommit.value?.hash ?? null;
    reloading.value = commits.value.length > 0;
    walk.value = null;
    startWalk(0);
  }

  function reloadWalk(target?: string | null, options?: RefsReadOptions): void {
    if (context.readyRoot() === null) return;
    void context.refreshRefs(options);
    walkAgain(target);
  }

  /** A refs read begins; answers its tick for `tipsCheck`. */
  function beginRefsRead(): number {
    tick += 1;
    pendingReads.add(tick);
    return tick;
  }

  /** Feeds a refs read's tips signature (null: the read failed) into the check. */
  function tipsCheck(readTick: number, tips: string | null, latest: boolean): void {
    pendingReads.delete(readTick);
    if (tips !== null) {
      if (!baseline || readTick < walkStartTick) {
        if (!baseline || readTick > baseline.tick) baseline = { tips, tick: readTick };
      } else if (latest && (!deferred || readTick > deferred.tick)) {
        deferred = { tips, tick: readTick };
      }
    }
    for (const pending of pendingReads) if (pending < walkStartTick) return;
    if (!deferred) return;
    const previous = baseline;
    baseline = deferred;
    deferred = null;
    if (previous?.tips !== baseline.tips && context.readyRoot() !== null) walkAgain();
  }

  /** Forgets the walk whole: at every open and close. */
  function resetWalk(): void {
    cancelWalk();
    cancelDiff();
    commits.value = [];
    walk.value = null;
    walkScope.value = context.hideRemotes() ? { kind: 'local' } : { kind: 'all' };
    walkFilter.value = undefined;
    rowsFilter.value = undefined;
    streaming.value = false;
    walkError.value = null;
    selectedIndex.value = -1;
    detail.value = null;
    reloading.value = false;
    pendingTarget = null;
    pendingReads.clear();
    walkStartTick = 0;
    baseline = null;
    deferred = null;
  }

  return {
    state: {
      commits,
      walk,
      walkScope,
      walkFilter,
      rowsFilter,
      streaming,
      walkError,
      selectedIndex,
      selectedCommit,
      detail,
      reloading,
      walkVersion,
      canLoadMore,
    },
    actions: { loadMore, restartWalk, reloadWalk, select, startWalk },
    internal: { beginRefsRead, tipsCheck, resetWalk },
  };
}
