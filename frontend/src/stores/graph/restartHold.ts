// A walk from the top leaves the old rows on screen until its first instalment (a
// restart's for restartHoldMs at most), and the first new rows get a frame of
// their own before the next request, whose instalments would hold that frame back.
import { ref, shallowRef, type ShallowRef } from 'vue';
import type { WalkFilter } from '../../model/graphFilters';
import type { WalkRows } from '../../model/walkRows';

/**
 * How long a restarted walk leaves the old rows on screen for its first instalment:
 * a quick answer replaces them in one frame instead of an empty list's frame
 * and then the rows'; a slow one empties the list after this.
 */
export const restartHoldMs = 150;

export interface RestartHoldParts {
  commits: Readonly<ShallowRef<WalkRows>>;
  /** The filter the walk asks with, which the rows shown take once the old ones go. */
  walkFilter: () => WalkFilter | undefined;
  forgetRows: () => void;
  clearSelection: () => void;
  /** Settles the selection that an ended walk leaves aimed at a commit. */
  settle: () => void;
  /** Asks for the instalments near the view. */
  fill: () => void;
}

export function createRestartHold(parts: RestartHoldParts) {
  const reloading = ref(false);
  /** The filter the rows on screen were walked with: it lags `walkFilter` while a restart holds the old rows. */
  const rowsFilter = shallowRef<WalkFilter | undefined>(undefined);
  /**
   * A restart's first rows are being drawn: the next request waits for their
   * frame, whose render and paint its instalments would otherwise hold back.
   */
  const newRowsFrame = ref(false);
  let holdTimer: ReturnType<typeof setTimeout> | null = null;
  let newRowsFrameId = 0;
  let afterPaint: ReturnType<typeof setTimeout> | null = null;
  /** The walk ended before its first rows' frame: the selection it settles waits for that frame too. */
  let settleAfterFrame = false;

  /** A restart: the old rows stay a while when some are held. */
  function holdForRestart(): void {
    if (parts.commits.value.heldCount > 0) {
      reloading.value = true;
      holdTimer = setTimeout(dropOldRows, restartHoldMs);
    } else {
      dropOldRows();
    }
  }

  /** A walk again: the old rows stay until the first instalment, when some are held. */
  function holdForReload(): void {
    reloading.value = parts.commits.value.heldCount > 0;
  }

  /** The new walk's instalment came in: it replaces the old rows and draws its frame first. */
  function newPageCame(): void {
    if (!reloading.value) return;
    dropOldRows();
    holdMoreForFrame();
  }

  function walkFailed(): void {
    if (reloading.value) dropOldRows();
  }

  /** The walk ended: the selection settles now, or after the new rows' frame. */
  function settleWhenDrawn(): void {
    if (newRowsFrame.value) settleAfterFrame = true;
    else parts.settle();
  }

  /** Ends a reload's or a restart's hold on the old rows. */
  function dropOldRows(): void {
    stopHold();
    reloading.value = false;
    parts.forgetRows();
    rowsFilter.value = parts.walkFilter();
    parts.clearSelection();
  }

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
          parts.settle();
        }
        parts.fill();
      }, 0);
    });
  }

  function stopHold(): void {
    if (holdTimer !== null) clearTimeout(holdTimer);
    holdTimer = null;
  }

  function stopNewRowsFrame(): void {
    if (newRowsFrameId !== 0) cancelAnimationFrame(newRowsFrameId);
    if (afterPaint !== null) clearTimeout(afterPaint);
    newRowsFrameId = 0;
    afterPaint = null;
    newRowsFrame.value = false;
    settleAfterFrame = false;
  }

  /** The walk is cancelled: no hold and no frame wait go on. */
  function stop(): void {
    stopHold();
    stopNewRowsFrame();
  }

  function reset(): void {
    rowsFilter.value = undefined;
    reloading.value = false;
  }

  return { reloading, rowsFilter, newRowsFrame, holdForRestart, holdForReload, newPageCame, walkFailed, settleWhenDrawn, stop, reset };
}

export type RestartHold = ReturnType<typeof createRestartHold>;
