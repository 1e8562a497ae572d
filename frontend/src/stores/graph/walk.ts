// The graph's walk: the paged commits of the open repository, its rows, the
// selected row with its commit's diff, and the tips check that walks again
// when a ref moved on disk. Answers that come late are dropped by the open,
// walk and diff generations.
//
// The page holds only the instalments of rows near the view (and the newest instalment
// and those around the selected row): an instalment far from them lets its rows go
// and keeps its place, and its rows are read again from the back end's walk
// (walk_pages) when the view comes back. The list keeps its length, so its
// height, scroll position and row indices stay as they were.
//
// Its parts: walkedRows (the rows), walkSelection (the selected row and its
// diff), walkView (which instalments are held), restartHold (the old rows kept while
// a walk starts over), walkRequests (the requests to the back end and their
// answers, taken in by takeWalkedPage), walkRestart, tipsCheck and walkOpen;
// they take what they need of the context (walkContext), never of this file.
import { createRestartHold } from './restartHold';
import { createTakeWalkedPage } from './takeWalkedPage';
import { createTipsCheck } from './tipsCheck';
import type { WalkContext } from './walkContext';
import { createWalkedRows } from './walkedRows';
import { createWalkOpen } from './walkOpen';
import { createWalkRequests } from './walkRequests';
import { createWalkRestart } from './walkRestart';
import { createWalkSelection } from './walkSelection';
import { createWalkView } from './walkView';

export type { CommitDetail } from './commitDetail';
export { restartHoldMs } from './restartHold';
export type { WalkContext } from './walkContext';
export { authorsOf, type AuthorCount, type MarkedRow } from './walkedRows';
export { firstRequestPages, pagesPerRequest, walkLabelDelayMs, type WalkState } from './walkRequests';
export { sameShownCommit } from './walkSelection';
export { holdMargin, jumpRows, pagesPerRead, readMargin, selectionMargin } from './walkView';

export function createWalk(context: WalkContext) {
  // The parts ask for instalments and walk again through the requests and the restart, made after them.
  const fill = () => requests.fill();
  const rows = createWalkedRows(context.walked);
  const selection = createWalkSelection(rows.commits, context.readyRoot, fill);
  const view = createWalkView(rows.commits, selection.heldIndex, fill);
  const forgetRows = () => {
    rows.forget();
    selection.forgetHeld();
  };
  const hold = createRestartHold({
    commits: rows.commits,
    walkFilter: () => requests.walkFilter.value,
    forgetRows,
    clearSelection: selection.clearSelection,
    settle: selection.settlePendingSelection,
    fill,
  });
  const tips = createTipsCheck(context.readyRoot, () => restart.walkAgain());
  const takePage = createTakeWalkedPage({ rows, selection, view, forgetRows });
  const requests = createWalkRequests(context, {
    rows,
    view,
    hold,
    takePage,
    settle: selection.settlePendingSelection,
    aiming: selection.aiming,
    markWalkStart: tips.markWalkStart,
  });
  const restart = createWalkRestart(context, { requests, hold, selection });
  const open = createWalkOpen({ requests, selection, reset: resetWalk });

  /** Forgets the walk whole: at every open and close. */
  function resetWalk(): void {
    open.forget();
    requests.cancelWalk();
    selection.clearDetail();
    forgetRows();
    view.reset();
    requests.reset();
    hold.reset();
    selection.reset();
    tips.reset();
  }

  return {
    state: {
      commits: rows.commits,
      marked: rows.marked,
      lastRow: rows.lastRow,
      walk: requests.walk,
      walkScope: requests.walkScope,
      walkFilter: requests.walkFilter,
      rowsFilter: hold.rowsFilter,
      streaming: requests.streaming,
      rereading: requests.rereading,
      walkError: requests.walkError,
      selectedIndex: selection.selectedIndex,
      selectedCommit: selection.selectedCommit,
      detail: selection.detail,
      reloading: hold.reloading,
      walkVersion: restart.walkVersion,
      canLoadMore: requests.canLoadMore,
      newRowsFrame: hold.newRowsFrame,
    },
    actions: {
      loadMore: requests.loadMore,
      restartWalk: restart.restartWalk,
      reloadWalk: restart.reloadWalk,
      select: selection.select,
      startWalk: requests.startWalk,
      showRows: view.showRows,
      rowOf: rows.rowOf,
    },
    internal: {
      beginRefsRead: tips.beginRefsRead,
      tipsCheck: tips.tipsCheck,
      resetWalk,
      startEarly: open.startEarly,
      opened: open.opened,
    },
  };
}
