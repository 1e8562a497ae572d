// The walk's requests to the back end, one walk request and one read at a
// time: walk_commits from the top, walk_continue or walk_skip for the instalments
// after, walk_pages for instalments that let their rows go. Answers that come late
// are dropped by the open and walk generations.
import { computed, ref, shallowRef } from 'vue';
import {
  closeWalk,
  defaultWalkOptions,
  makeOperationId,
  toAppError,
  walkCommits,
  walkContinue,
  walkPages,
  walkSkip,
  type AppError,
  type StreamHandle,
} from '../../client';
import type { SkippedPage, WalkPage } from '../../schemas';
import type { WalkFilter, WalkScope } from '../../model/graphFilters';
import { useOperationsStore } from '../operations';
import type { RestartHold } from './restartHold';
import type { WalkContext } from './walkContext';
import type { WalkedRows } from './walkedRows';
import type { WalkView } from './walkView';

export interface WalkState {
  walkId: string;
  /** The next instalment the back end's walk makes; below the instalments walked while a restarted walk catches up. */
  nextIndex: number;
  done: boolean;
}

/** Instalments a first walk and every continuation ask for. */
export const pagesPerRequest = 10;
/**
 * A filter's first request, and an open's, asks for one instalment: the instalments after
 * it would reach the page before its rows' first frame and hold that frame
 * back. The list asks for the rest as soon as the first instalment is in, an open's
 * once its first rows are drawn. A walk aimed at a commit looks for it through
 * the rows of a whole request (`pagesPerRequest` instalments) all the same: it asks
 * for them itself and keeps aiming until they are in.
 */
export const firstRequestPages = 1;
/**
 * How long a walk request runs before the status bar names it: a filter's
 * first instalment mostly comes sooner, and a label that shows and goes again
 * would draw a frame of its own just before the rows' frame.
 */
export const walkLabelDelayMs = 150;

export interface WalkRequestParts {
  rows: Pick<WalkedRows, 'commits' | 'appendSkipped'>;
  view: Pick<WalkView, 'moving' | 'wanted' | 'nearView' | 'stopRest'>;
  hold: Pick<RestartHold, 'newRowsFrame' | 'newPageCame' | 'walkFailed' | 'settleWhenDrawn' | 'stop'>;
  /** Takes a walked instalment into the rows; `again`: read again by walk_pages. */
  takePage: (page: WalkPage, again: boolean) => void;
  /** Settles the selection that an ended walk leaves aimed at a commit. */
  settle: () => void;
  /** Whether the walk still looks for the commit it was aimed at. */
  aiming: () => boolean;
  /** Tells the tips check that a walk starts. */
  markWalkStart: () => void;
}

export function createWalkRequests(
  context: Pick<WalkContext, 'readyRoot' | 'openGeneration' | 'hideRemotes' | 'answered' | 'rowsDrawn'>,
  { rows, view, hold, takePage, settle, aiming, markWalkStart }: WalkRequestParts,
) {
  const operations = useOperationsStore();

  const walk = shallowRef<WalkState | null>(null);
  const walkScope = shallowRef<WalkScope>({ kind: 'all' });
  const walkFilter = shallowRef<WalkFilter | undefined>(undefined);
  const streaming = ref(false);
  /** Instalments read again (walk_pages) are on their way. */
  const rereading = ref(false);
  const walkError = shallowRef<AppError | null>(null);
  const canLoadMore = computed(
    () =>
      context.readyRoot() !== null &&
      context.rowsDrawn() &&
      walk.value !== null &&
      !walk.value.done &&
      !streaming.value &&
      !rereading.value &&
      !hold.newRowsFrame.value,
  );

  let walkGeneration = 0;
  let restarting = false;
  let walkStream: StreamHandle | null = null;
  let rereadStream: StreamHandle | null = null;

  const isCurrent = (openGeneration: number, generation: number) =>
    openGeneration === context.openGeneration() && generation === walkGeneration;
  const walkOptions = () => ({ ...defaultWalkOptions(), ...(walkFilter.value && { filter: walkFilter.value }) });

  /** Walks from the top; `from`: the instalments known already (a restart), asked for with the next request's. */
  function startWalk(from = 0, early: string | null = null): void {
    const root = early ?? context.readyRoot();
    if (root === null) return;
    markWalkStart();
    const openGeneration = context.openGeneration();
    const generation = walkGeneration;
    streaming.value = true;
    walkError.value = null;
    const opId = makeOperationId('walk');
    const finish = announceWalk(opId);
    const handle = walkCommits(
      root,
      walkScope.value,
      (page) => receiveWalkPage(page, openGeneration, generation),
      walkOptions(),
      from + ((walkFilter.value || !context.rowsDrawn()) && from === 0 ? firstRequestPages : pagesPerRequest),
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
    // Up to the next whole request after a first request of one instalment: requests keep their places in the list.
    const pages = pagesPerRequest - (state.nextIndex % pagesPerRequest);
    // Instalments far from the view (go to HEAD far down, a walk catching up) come without their rows.
    const handle = nearView(state.nextIndex)
      ? walkContinue(state.walkId, state.nextIndex, (page) => receiveWalkPage(page, openGeneration, generation), pages, opId)
      : walkSkip(state.walkId, state.nextIndex, (page) => receiveSkippedPage(page, openGeneration, generation), pages, opId);
    walkStream = handle;
    followWalkEnd(handle, finish, openGeneration, generation);
  }

  /** Whether the next request, about `pagesPerRequest` instalments from instalment `index`, comes near the view or the selected row. */
  function nearView(index: number): boolean {
    const start = rows.commits.value.pageStart(index);
    return view.nearView(start, start + pagesPerRequest * defaultWalkOptions().pageSize);
  }

  /** The walk aimed at a commit that has not come has not yet walked the rows of a whole request. */
  function seeksAim(state: WalkState): boolean {
    return aiming() && !state.done && state.nextIndex < pagesPerRequest;
  }

  /** Asks for the instalments near the view that are not held: read again, or walked again after a restart. */
  function fill(): void {
    const state = walk.value;
    // A moving view asks again once it rests (see showRows).
    if (!state || view.moving() || streaming.value || rereading.value || context.readyRoot() === null) return;
    const wanted = view.wanted(state.nextIndex);
    if (wanted === 'unwalked' || (wanted === null && seeksAim(state))) {
      if (!state.done) loadMore();
    } else if (wanted !== null) {
      readAgain(state.walkId, wanted.index, wanted.count);
    }
  }

  function readAgain(walkId: string, index: number, count: number): void {
    const openGeneration = context.openGeneration();
    const generation = walkGeneration;
    rereading.value = true;
    const handle = walkPages(walkId, index, (page) => receiveWalkPage(page, openGeneration, generation, true), count);
    rereadStream = handle;
    handle.done.then(
      () => {
        if (!isCurrent(openGeneration, generation)) return;
        rereading.value = false;
        rereadStream = null;
        fill();
      },
      (reason: unknown) => {
        if (!isCurrent(openGeneration, generation)) return;
        rereading.value = false;
        rereadStream = null;
        const error = toAppError(reason);
        if (walkAgainIfDropped(error)) return;
        walkError.value = error;
        if (walk.value) walk.value = { ...walk.value, done: true };
      },
    );
  }

  /** A walked instalment, new or made again; `again`: from walk_pages, which leaves the walk's state be. */
  function receiveWalkPage(page: WalkPage, openGeneration: number, generation: number, again = false): void {
    if (!isCurrent(openGeneration, generation)) return;
    context.answered();
    hold.newPageCame();
    if (!again) walk.value = { walkId: page.walkId, nextIndex: page.index + 1, done: page.done };
    takePage(page, again);
  }

  /** An instalment of walk_skip: its place in the list, without its rows. */
  function receiveSkippedPage(page: SkippedPage, openGeneration: number, generation: number): void {
    if (!isCurrent(openGeneration, generation)) return;
    context.answered();
    walk.value = { walkId: page.walkId, nextIndex: page.index + 1, done: page.done };
    rows.appendSkipped(page);
  }

  /** The back end dropped an idle walk: walks again, the instalments known filling in as they come. */
  function walkAgainIfDropped(error: AppError): boolean {
    if (error.code !== 'op.unknown_walk' || restarting) return false;
    restarting = true;
    startWalk(rows.commits.value.pages);
    return true;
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
    handle.done.then(
      () => {
        finish();
        if (!isCurrent(openGeneration, generation)) return;
        context.answered();
        restarting = false;
        streaming.value = false;
        // Selecting a row (its diff, the detail panel) before the first rows' frame would hold that frame back.
        if (!walk.value || !seeksAim(walk.value)) hold.settleWhenDrawn();
        fill();
      },
      (reason: unknown) => {
        finish();
        if (!isCurrent(openGeneration, generation)) return;
        context.answered();
        const error = toAppError(reason);
        const state = walk.value;
        if (state && walkAgainIfDropped(error)) return;
        hold.walkFailed();
        walkError.value = error;
        if (state) walk.value = { ...state, done: true };
        streaming.value = false;
        settle();
      },
    );
  }

  /** Whether a walk request was made since the last cancel (it may have ended since). */
  function walking(): boolean {
    return walkStream !== null;
  }

  function cancelWalk(): void {
    walkGeneration += 1;
    void walkStream?.cancel();
    walkStream = null;
    void rereadStream?.cancel();
    rereadStream = null;
    rereading.value = false;
    view.stopRest();
    // An ended walk is kept for its instalments too.
    const state = walk.value;
    if (state) void closeWalk(state.walkId).catch(() => undefined);
    restarting = false;
    hold.stop();
  }

  function reset(): void {
    walk.value = null;
    walkScope.value = context.hideRemotes() ? { kind: 'local' } : { kind: 'all' };
    walkFilter.value = undefined;
    streaming.value = false;
    walkError.value = null;
  }

  return {
    walk,
    walkScope,
    walkFilter,
    streaming,
    rereading,
    walkError,
    canLoadMore,
    startWalk,
    loadMore,
    fill,
    walking,
    cancelWalk,
    reset,
  };
}

export type WalkRequests = ReturnType<typeof createWalkRequests>;
