// What a walked instalment does to the rows and the selection: a new instalment is
// appended, an instalment walked again or read again fills its place when the view
// still wants it, and a first instalment that starts on another commit starts over.
import type { WalkPage } from '../../schemas';
import type { WalkedRows } from './walkedRows';
import type { WalkSelection } from './walkSelection';
import type { WalkView } from './walkView';

export interface TakeWalkedPageParts {
  rows: Pick<WalkedRows, 'commits' | 'startsElsewhere' | 'append'>;
  selection: Pick<WalkSelection, 'clearSelection' | 'clearDetail' | 'pickSelection' | 'selectIfHeld'>;
  view: Pick<WalkView, 'missing' | 'trim'>;
  forgetRows: () => void;
}

/** Answers the function that takes an instalment; `again`: read again by walk_pages, not walked. */
export function createTakeWalkedPage({ rows, selection, view, forgetRows }: TakeWalkedPageParts) {
  return function takeWalkedPage(page: WalkPage, again: boolean): void {
    const list = rows.commits.value;
    if (page.index < list.pages) {
      if (!again && page.index === 0 && rows.startsElsewhere(page.commits)) {
        // The commits changed since the rows were walked: start over from this instalment.
        forgetRows();
        selection.clearSelection();
        selection.clearDetail();
        rows.append(page.commits);
        selection.pickSelection(0);
        return;
      }
      // An instalment read again for a view that moved on meanwhile is not taken.
      if (!list.isHeld(page.index) && (!again || view.missing().includes(page.index)))
        rows.commits.value = list.refill(page.index, page.commits);
    } else if (page.index === list.pages) {
      rows.append(page.commits);
      selection.pickSelection(list.length);
    }
    selection.selectIfHeld();
    view.trim();
  };
}
