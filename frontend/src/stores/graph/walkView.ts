// The rows the page holds: the instalments near the view, around the selected row
// and the newest instalment keep their rows; instalments far from them let their rows go
// and keep their places. Which instalments near the view are missing, and which of
// them to ask for next.
import type { ShallowRef } from 'vue';
import { missingPages, pagesOutside, type RowRange, type WalkRows } from '../../model/walkRows';

/** Rows on each side of the view whose instalments are read again when they are not held. */
export const readMargin = 600;
/** Rows on each side of the view whose instalments stay held; instalments farther off let their rows go. */
export const holdMargin = 1500;
/** Instalments one read asks for. */
export const pagesPerRead = 3;
/**
 * A view that moves farther than this at once (a drag of the scroll bar, a
 * jump) reads instalments again only once it has held still through a frame: the
 * rows it passes over are never drawn.
 */
export const jumpRows = 200;
/** Rows on each side of the selected row that are held, as for the view. */
export const selectionMargin = 200;

/** What the view asks for next: a run of walked instalments to read again, or the instalments the walk has not reached yet. */
export type WantedPages = { index: number; count: number } | 'unwalked';

/**
 * `selectedRow`: the row whose instalments are held as for the view (-1: none);
 * `fill`: asks for the missing instalments, once the view rests after a jump.
 */
export function createWalkView(commits: ShallowRef<WalkRows>, selectedRow: () => number, fill: () => void) {
  /** The rows in view, as the list last told. */
  let view: RowRange = { start: 0, end: 0 };
  let restFrame = 0;

  /** The ranges of rows to hold: around the view, around the selected row, and the newest instalment. */
  function heldRanges(margin: number): RowRange[] {
    const ranges: RowRange[] = [
      { start: view.start - margin, end: view.end + margin },
      { start: 0, end: 1 },
    ];
    const selected = selectedRow();
    if (selected >= 0) ranges.push({ start: selected - selectionMargin, end: selected + selectionMargin + 1 });
    return ranges;
  }

  /** Lets the rows of instalments far from the view go. */
  function trim(): void {
    const far = pagesOutside(commits.value, heldRanges(holdMargin));
    if (far.length > 0) commits.value = commits.value.drop(far);
  }

  /** The instalments near the view or the selected row that are not held. */
  function missing(): number[] {
    return missingPages(commits.value, heldRanges(readMargin));
  }

  /** Whether rows `start` to `end` come near the view or the selected row. */
  function nearView(start: number, end: number): boolean {
    return heldRanges(readMargin).some((range) => range.start < end && start < range.end);
  }

  /** The view still moves after a jump: it asks for instalments once it rests. */
  function moving(): boolean {
    return restFrame !== 0;
  }

  /** The missing instalments to ask for next, of the `walked` instalments the walk has made; null: none. */
  function wanted(walked: number): WantedPages | null {
    const pages = missing();
    if (pages.length === 0) return null;
    // The instalment nearest the view first, then the instalments after it.
    const middle = (view.start + view.end) / 2;
    const distance = (page: number) => Math.abs(commits.value.pageStart(page) - middle);
    const first = pages.reduce((best, page) => (distance(page) < distance(best) ? page : best));
    if (first >= walked) return 'unwalked';
    // One request reads the run of missing instalments around it, the instalments after it first.
    const readable = (page: number) => page >= 0 && page < walked && pages.includes(page);
    let from = first;
    let to = first + 1;
    while (to - from < pagesPerRead) {
      if (readable(to)) to += 1;
      else if (readable(from - 1)) from -= 1;
      else break;
    }
    return { index: from, count: to - from };
  }

  /** The list shows rows `start` to `end`: instalments near them are held or read again, the others go. */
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

  function reset(): void {
    view = { start: 0, end: 0 };
  }

  return { trim, missing, nearView, moving, wanted, showRows, stopRest, reset };
}

export type WalkView = ReturnType<typeof createWalkView>;
