// The graph's walk: the paged commits of the open repository, its rows, the
// selected row with its commit's diff (commitDetail), and the tips check that walks again
// when a ref moved on disk. Answers that come late are dropped by the open,
// walk and diff generations.
//
// The page holds only the pages of rows near the view (and the newest page
// and those around the selected row): a page far from them lets its rows go
// and keeps its place, and its rows are read again from the back end's walk
// (walk_pages) when the view comes back. The list keeps its length, so its
// height, scroll position and row indices stay as they were.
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
import { sameItems } from '../../helpers';
import type { CommitRow, SkippedPage, WalkPage } from '../../schemas';
import type { RefsReadOptions } from '../repo';
import type { WalkFilter, WalkScope } from '../../model/graphFilters';
import { missingPages, pagesOutside, WalkRows, type RowRange } from '../../model/walkRows';
import { createCommitDetail } from './commitDetail';
export type { CommitDetail } from './commitDetail';
import { useOperationsStore } from '../operations';

export interface WalkState {
  walkId: string;
  /** The next page the back end's walk makes; below the pages walked while a restarted walk catches up. */
  nextIndex: number;
  done: boolean;
}

/** Pages a first walk and every continuation ask for. */
export const pagesPerRequest = 10;
/**
 * A filter's first request, and an open's, asks for one page: the pages after
 * it would reach the page before its rows' first frame and hold that frame
 * back. The list asks for the rest as soon as the first page is in, an open's
 * once its first rows are drawn.
 */
export const firstRequestPages = 1;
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
/** Rows on each side of the view whose pages are read again when they are not held. */
export const readMargin = 600;
/** Rows on each side of the view whose pages stay held; pages farther off let their rows go. */
export const holdMargin = 1500;
/** Pages one read asks for. */
export const pagesPerRead = 3;
/**
 * A view that moves farther than this at once (a drag of the scroll bar, a
 * jump) reads pages again only once it has held still through a frame: the
 * rows it passes over are never drawn.
 */
export const jumpRows = 200;
/** Rows on each side of the selected row that are held, as for the view. */
export const selectionMargin = 200;

export interface WalkContext {
  /** The open repository's root while it is ready, else null. */
  readyRoot: () => string | null;
  /** Raised at every open and close. */
  openGeneration: () => number;
  /** Reads the refs; used by `reloadWalk`. */
  refreshRefs: (options?: RefsReadOptions) => Promise<void>;
  hideRemotes: () => boolean;
  /** The authors of the rows of a page walked for the first time, as it comes in. */
  walked: (authors: readonly AuthorCount[]) => void;
  /** A current walk's page came in or the walk ended: the open's first rows are in. */
  answered: () => void;
  /** Whether the open's first rows are drawn: until then the walk asks for no more pages. */
  rowsDrawn: () => boolean;
}

/** A row that carries refs, kept whole wherever the view is. */
export interface MarkedRow {
  index: number;
  row: CommitRow;
}

/** An author of some rows: the first email met under the name, and the rows. */
export interface AuthorCount {
  name: string;
  email: string;
  count: number;
}

/** The authors of `rows` by name, in the order met. */
export function authorsOf(rows: readonly CommitRow[]): AuthorCount[] {
  const byName = new Map<string, AuthorCount>();
  for (const { author } of rows) {
    const seen = byName.get(author.name);
    if (seen) seen.count += 1;
    else byName.set(author.name, { name: author.name, email: author.email, count: 1 });
  }
  return [...byName.values()];
}

/** Whether two rows show the same commit with the same refs (their lanes aside). */
export function sameShownCommit(a: CommitRow, b: CommitRow): boolean {
  return a.hash === b.hash && sameItems(a.refs, b.refs);
}

interface Tips {
  tips: string;
  tick: number;
}

export function createWalk(context: WalkContext) {
  const operations = useOperationsStore();

  const commits = shallowRef<WalkRows>(WalkRows.empty);
  /** The rows with refs (branch tips, tags, HEAD, stashes) by hash. */
  const marked = shallowRef<ReadonlyMap<string, MarkedRow>>(new Map());
  /** The last row walked, kept when its page lets its rows go. */
  const lastRow = shallowRef<CommitRow | null>(null);
  const walk = shallowRef<WalkState | null>(null);
  const walkScope = shallowRef<WalkScope>({ kind: 'all' });
  const walkFilter = shallowRef<WalkFilter | undefined>(undefined);
  /** The filter the rows on screen were walked with: it lags `walkFilter` while a restart holds the old rows. */
  const rowsFilter = shallowRef<WalkFilter | undefined>(undefined);
  const streaming = ref(false);
  /** Pages read again (walk_pages) are on their way. */
  const rereading = ref(false);
  const walkError = shallowRef<AppError | null>(null);
  const selectedIndex = ref(-1);
  const commitDetail = createCommitDetail(context.readyRoot);
  const detail = commitDetail.detail;
  const reloading = ref(false);
  const walkVersion = ref(0);

  // A filter's restart or a walk again hands in the selected commit as a new row:
  // the one shown stays while it is the same commit with the same refs, so the
  // detail panel and the rest that show it do not render again with the new rows.
  const selectedCommit = computed<CommitRow | null>((previous) => {
    const row = commits.value.at(selectedIndex.value) ?? null;
    return previous && row && sameShownCommit(previous, row) ? previous : row;
  });
  /**
   * A restart's first rows are being drawn: the next request waits for their
   * frame, whose render and paint its pages would otherwise hold back.
   */
  const newRowsFrame = ref(false);
  const canLoadMore = computed(
    () =>
      context.readyRoot() !== null &&
      context.rowsDrawn() &&
      walk.value !== null &&
      !walk.value.done &&
      !streaming.value &&
      !rereading.value &&
      !newRowsFrame.value,
  );

  let walkGeneration = 0;
  /** A hash to select when it arrives; null: none. */
  let pendingTarget: string | null = null;
  let restarting = false;
  let walkStream: StreamHandle | null = null;
  let rereadStream: StreamHandle | null = null;
  let restFrame = 0;
  /** The rows in view, as the list last told. */
  let view: RowRange = { start: 0, end: 0 };
  /** A row selected while its page was not held: selected again once the page is in. */
  let selectWhenHeld = -1;
  /** The first row's hash of the rows walked: a restarted walk that starts elsewhere starts over. */
  let firstHash: string | null = null;
  let holdTimer: ReturnType<typeof setTimeout> | null = null;

  // Tips bookkeeping: which refs read says what the rows on screen were walked from.
  let tick = 0;
  const pendingReads = new Set<number>();
  let walkStartTick = 0;
  let baseline: Tips | null = null;
  let deferred: Tips | null = null;

  const walkOptions = () => ({ ...defaultWalkOptions(), ...(walkFilter.value && { filter: walkFilter.value }) });

  function select(index: number, keepDetail = false): void {
    if (!Number.isInteger(index) || index < 0 || index >= commits.value.length) return;
    selectedIndex.value = index;
    const row = commits.value.at(index);
    if (!row) {
      selectWhenHeld = index;
      fill();
      return;
    }
    selectWhenHeld = -1;
    commitDetail.show(row.hash, keepDetail);
  }

  function clearSelection(): void {
    selectedIndex.value = -1;
  }

  function stopHold(): void {
    if (holdTimer !== null) clearTimeout(holdTimer);
    holdTimer = null;
  }

  let newRowsFrameId = 0;
  let afterPaint: ReturnType<typeof setTimeout> | null = null;
  /** The walk ended before its first rows' frame: the selection it settles waits for that frame too. */
  let settleAfterFrame = false;
  function holdMoreForFrame(): void {
    if (document.visibilityState === 'hidden') return;
    stopNewRowsFrame();
    newRowsFrame.value = true;
    // A task after the frame's callbacks: the request and its render come after the paint.
    newRowsFrameId = requestAnimationFrame(() => {
      newRowsFrameId = 0;
      afterPaint = setTimeout(() => {
        afterPaint = null;
        newRowsFrame.value = false;
        if (settleAfterFrame) {
          settleAfterFrame = false;
          settlePendingSelection();
        }
        fill();
      }, 0);
    });
  }
  function stopNewRowsFrame(): void {
    if (newRowsFrameId !== 0) cancelAnimationFrame(newRowsFrameId);
    if (afterPaint !== null) clearTimeout(afterPaint);
    newRowsFrameId = 0;
    afterPaint = null;
    newRowsFrame.value = false;
    settleAfterFrame = false;
  }

  /** Ends a reload's or a restart's hold on the old rows. */
  function dropOldRows(): void {
    stopHold();
    reloading.value = false;
    forgetRows();
    rowsFilter.value = walkFilter.value;
    clearSelection();
  }

  function forgetRows(): void {
    commits.value = WalkRows.empty;
    marked.value = new Map();
    lastRow.value = null;
    firstHash = null;
    selectWhenHeld = -1;
  }

  function markWalkStart(): void {
    tick += 1;
    walkStartTick = tick;
    if (deferred) {
      baseline = deferred;
      deferred = null;
    }
  }

  /** The ranges of rows to hold: around the view, around the selected row, and the newest page. */
  function heldRanges(margin: number): RowRange[] {
    const ranges: RowRange[] = [
      { start: view.start - margin, end: view.end + margin },
      { start: 0, end: 1 },
    ];
    const selected = selectWhenHeld >= 0 ? selectWhenHeld : selectedIndex.value;
    if (selected >= 0) ranges.push({ start: selected - selectionMargin, end: selected + selectionMargin + 1 });
    return ranges;
  }

  /** Lets the rows of pages far from the view go. */
  function trim(): void {
    const far = pagesOutside(commits.value, heldRanges(holdMargin));
    if (far.length > 0) commits.value = commits.value.drop(far);
  }

  /** Asks for the pages near the view that are not held: read again, or walked again after a restart. */
  function fill(): void {
    const state = walk.value;
    // A moving view asks again once it rests (see showRows).
    if (!state || restFrame !== 0 || streaming.value || rereading.value || context.readyRoot() === null) return;
    const missing = missingPages(commits.value, heldRanges(readMargin));
    if (missing.length === 0) return;
    // The page nearest the view first, then the pages after it.
    const middle = (view.start + view.end) / 2;
    const distance = (page: number) => Math.abs(commits.value.pageStart(page) - middle);
    const first = missing.reduce((best, page) => (distance(page) < distance(best) ? page : best));
    if (first >= state.nextIndex) {
      if (!state.done) loadMore();
      return;
    }
    // One request reads the run of missing pages around it, the pages after it first.
    const readable = (page: number) => page >= 0 && page < state.nextIndex && missing.includes(page);
    let from = first;
    let to = first + 1;
    while (to - from < pagesPerRead) {
      if (readable(to)) to += 1;
      else if (readable(from - 1)) from -= 1;
      else break;
    }
    readAgain(state.walkId, from, to - from);
  }

  /** The list shows rows `start` to `end`: pages near them are held or read again, the others go. */
  function showRows(start: number, end: number): void {
    if (start === view.start && end === view.end) return;
    const jumped = Math.abs(start - view.start) > jumpRows;
    view = { start, end };
    trim();
    if (!jumped && restFrame === 0) {
      fill();
      return;
    }
    // The view moves on in the frame after a jump's until it rests.
    stopRest();
    restFrame = requestAnimationFrame(() => {
      restFrame = requestAnimationFrame(() => {
        restFrame = 0;
        fill();
      });
    });
  }

  function stopRest(): void {
    if (restFrame !== 0) cancelAnimationFrame(restFrame);
    restFrame = 0;
  }

  /** A walked page, new or made again; `again`: from walk_pages, which leaves the walk's state be. */
  function receiveWalkPage(page: WalkPage, openGeneration: number, generation: number, again = false): void {
    if (openGeneration !== context.openGeneration() || generation !== walkGeneration) return;
    context.answered();
    if (reloading.value) {
      dropOldRows();
      holdMoreForFrame();
    }
    if (!again) walk.value = { walkId: page.walkId, nextIndex: page.index + 1, done: page.done };
    const rows = commits.value;
    if (page.index < rows.pages) {
      if (!again && page.index === 0 && page.commits[0]?.hash !== firstHash) {
        // The commits changed since the rows were walked: start over from this page.
        forgetRows();
        clearSelection();
        commitDetail.clear();
        appendPage(page.commits);
        pickSelection(0);
        return;
      }
      // A page read again for a view that moved on meanwhile is not taken.
      if (!rows.isHeld(page.index) && (!again || missingPages(rows, heldRanges(readMargin)).includes(page.index)))
        commits.value = rows.refill(page.index, page.commits);
    } else if (page.index === rows.pages) {
      appendPage(page.commits);
      pickSelection(rows.length);
    }
    if (selectWhenHeld >= 0 && commits.value.at(selectWhenHeld)) select(selectWhenHeld);
    trim();
  }

  function appendPage(rows: readonly CommitRow[]): void {
    const first = commits.value.length;
    if (first === 0) firstHash = rows[0]?.hash ?? null;
    commits.value = commits.value.append(rows);
    const marks = rows.flatMap((row, at) => (row.refs.length > 0 ? [{ at, row }] : []));
    noteWalked(first, marks, rows.at(-1) ?? null, authorsOf(rows));
  }

  /** What a page walked for the first time holds apart from its rows: rows with refs, its last row, its authors. */
  function noteWalked(first: number, marks: SkippedPage['marked'], last: CommitRow | null, authors: readonly AuthorCount[]): void {
    if (last) lastRow.value = last;
    if (marks.length > 0) {
      const next = new Map(marked.value);
      for (const { at, row } of marks) next.set(row.hash, { index: first + at, row });
      marked.value = next;
    }
    context.walked(authors);
  }

  /** A page of walk_skip: its place in the list, without its rows. */
  function receiveSkippedPage(page: SkippedPage, openGeneration: number, generation: number): void {
    if (openGeneration !== context.openGeneration() || generation !== walkGeneration) return;
    context.answered();
    walk.value = { walkId: page.walkId, nextIndex: page.index + 1, done: page.done };
    const rows = commits.value;
    // A page known already is one a restarted walk catches up on.
    if (page.index !== rows.pages) return;
    commits.value = rows.appendUnheld(page.count);
    noteWalked(rows.length, page.marked, page.last, page.authors);
  }

  /** Whether the next request, about `pagesPerRequest` pages from page `index`, comes near the view or the selected row. */
  function nearView(index: number): boolean {
    const start = commits.value.pageStart(index);
    const end = start + pagesPerRequest * defaultWalkOptions().pageSize;
    return heldRanges(readMargin).some((range) => range.start < end && start < range.end);
  }

  /** The row of commit `hash` among the rows with refs and the rows held; null when the page has none. */
  function rowOf(hash: string): MarkedRow | null {
    const hit = marked.value.get(hash);
    if (hit) return hit;
    return commits.value.search((row) => row.hash === hash);
  }

  function readAgain(walkId: string, index: number, count: number): void {
    const openGeneration = context.openGeneration();
    const generation = walkGeneration;
    const current = () => openGeneration === context.openGeneration() && generation === walkGeneration;
    rereading.value = true;
    const handle = walkPages(walkId, index, (page) => receiveWalkPage(page, openGeneration, generation, true), count);
    rereadStream = handle;
    handle.done.then(
      () => {
        if (!current()) return;
        rereading.value = false;
        rereadStream = null;
        fill();
      },
      (reason: unknown) => {
        if (!current()) return;
        rereading.value = false;
        rereadStream = null;
        const error = toAppError(reason);
        if (walkAgainIfDropped(error)) return;
        walkError.value = error;
        if (walk.value) walk.value = { ...walk.value, done: true };
      },
    );
  }

  /** The back end dropped an idle walk: walks again, the pages known filling in as they come. */
  function walkAgainIfDropped(error: AppError): boolean {
    if (error.code !== 'op.unknown_walk' || restarting) return false;
    restarting = true;
    startWalk(commits.value.pages);
    return true;
  }

  function pickSelection(appendedFrom: number): void {
    if (selectedIndex.value >= 0 || commits.value.length === 0) return;
    if (pendingTarget === null) {
      select(0);
      return;
    }
    const rows = commits.value;
    for (let index = appendedFrom; index < rows.length; index += 1) {
      if (rows.at(index)?.hash === pendingTarget) {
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
    else commitDetail.clear();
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
        context.answered();
        restarting = false;
        streaming.value = false;
        // Selecting a row (its diff, the detail panel) before the first rows' frame would hold that frame back.
        if (newRowsFrame.value) settleAfterFrame = true;
        else settlePendingSelection();
        fill();
      },
      (reason: unknown) => {
        finish();
        if (!current()) return;
        context.answered();
        const error = toAppError(reason);
        const state = walk.value;
        if (state && walkAgainIfDropped(error)) return;
        if (reloading.value) dropOldRows();
        walkError.value = error;
        if (state) walk.value = { ...state, done: true };
        streaming.value = false;
        settlePendingSelection();
      },
    );
  }

  /** The root the open's walk was started on before the repository was ready. */
  let earlyRoot: string | null = null;

  /**
   * Walks `path` while its repository opens: a path that is the root the open
   * answers (as a repository's path mostly is) keeps this walk, see `opened`.
   */
  function startEarly(path: string): void {
    earlyRoot = path;
    startWalk(0, path);
  }

  /** The repository is ready: the early walk goes on when it walks its root, else it walks anew. */
  function opened(root: string, same: (a: string, b: string) => boolean): void {
    const early = earlyRoot;
    earlyRoot = null;
    if (early !== null && same(early, root) && walkStream !== null) {
      // A first page that came before the answer selected its row without its diff.
      if (selectedIndex.value >= 0 && detail.value === null) select(selectedIndex.value);
      return;
    }
    resetWalk();
    startWalk(0);
  }

  /** Walks from the top; `from`: the pages known already (a restart), asked for with the next request's. */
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
    // Up to the next whole request after a first request of one page: requests keep their places in the list.
    const pages = pagesPerRequest - (state.nextIndex % pagesPerRequest);
    // Pages far from the view (go to HEAD far down, a walk catching up) come without their rows.
    const handle = nearView(state.nextIndex)
      ? walkContinue(state.walkId, state.nextIndex, (page) => receiveWalkPage(page, openGeneration, generation), pages, opId)
      : walkSkip(state.walkId, state.nextIndex, (page) => receiveSkippedPage(page, openGeneration, generation), pages, opId);
    walkStream = handle;
    followWalkEnd(handle, finish, openGeneration, generation);
  }

  function cancelWalk(): void {
    walkGeneration += 1;
    void walkStream?.cancel();
    walkStream = null;
    void rereadStream?.cancel();
    rereadStream = null;
    rereading.value = false;
    stopRest();
    // An ended walk is kept for its pages too.
    const state = walk.value;
    if (state) void closeWalk(state.walkId).catch(() => undefined);
    restarting = false;
    stopHold();
    stopNewRowsFrame();
  }

  function restartWalk(scope: WalkScope, filter: WalkFilter | undefined, target?: string | null): void {
    walkScope.value = scope;
    walkFilter.value = filter;
    if (context.readyRoot() === null) return;
    cancelWalk();
    pendingTarget = target !== undefined ? target : (selectedCommit.value?.hash ?? null);
    walk.value = null;
    if (commits.value.heldCount > 0) {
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
    reloading.value = commits.value.heldCount > 0;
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
    earlyRoot = null;
    cancelWalk();
    commitDetail.clear();
    forgetRows();
    view = { start: 0, end: 0 };
    walk.value = null;
    walkScope.value = context.hideRemotes() ? { kind: 'local' } : { kind: 'all' };
    walkFilter.value = undefined;
    rowsFilter.value = undefined;
    streaming.value = false;
    walkError.value = null;
    selectedIndex.value = -1;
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
      marked,
      lastRow,
      walk,
      walkScope,
      walkFilter,
      rowsFilter,
      streaming,
      rereading,
      walkError,
      selectedIndex,
      selectedCommit,
      detail,
      reloading,
      walkVersion,
      canLoadMore,
      newRowsFrame,
    },
    actions: { loadMore, restartWalk, reloadWalk, select, startWalk, showRows, rowOf },
    internal: { beginRefsRead, tipsCheck, resetWalk, startEarly, opened },
  };
}
