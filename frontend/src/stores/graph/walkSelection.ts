// The selected row and its commit's diff (commitDetail). A row whose instalment is
// not held is selected once its instalment is in; a walk from the top selects the
// commit it was aimed at as its row comes in, else the first row.
import { computed, ref, type ShallowRef } from 'vue';
import { sameItems } from '../../helpers';
import type { CommitRow } from '../../schemas';
import type { WalkRows } from '../../model/walkRows';
import { createCommitDetail } from './commitDetail';

/** Whether two rows show the same commit with the same refs (their lanes aside). */
export function sameShownCommit(a: CommitRow, b: CommitRow): boolean {
  return a.hash === b.hash && sameItems(a.refs, b.refs);
}

/** `fill`: asks for the instalments near the view and the selected row that are not held. */
export function createWalkSelection(commits: Readonly<ShallowRef<WalkRows>>, readyRoot: () => string | null, fill: () => void) {
  const selectedIndex = ref(-1);
  const commitDetail = createCommitDetail(readyRoot);
  /** A hash to select when it arrives; null: none. */
  let pendingTarget: string | null = null;
  /** A row selected while its instalment was not held: selected again once the instalment is in. */
  let selectWhenHeld = -1;

  // A filter's restart or a walk again hands in the selected commit as a new row:
  // the one shown stays while it is the same commit with the same refs, so the
  // detail panel and the rest that show it do not render again with the new rows.
  const selectedCommit = computed<CommitRow | null>((previous) => {
    const row = commits.value.at(selectedIndex.value) ?? null;
    return previous && row && sameShownCommit(previous, row) ? previous : row;
  });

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
    // Chosen on the rows a walk from the top still shows: that walk keeps this
    // commit, not the one selected when it began.
    if (pendingTarget !== null) pendingTarget = row.hash;
    commitDetail.show(row.hash, keepDetail);
  }

  function clearSelection(): void {
    selectedIndex.value = -1;
  }

  /** The row whose instalments stay held: the one waiting for its instalment, else the selected one. */
  function heldIndex(): number {
    return selectWhenHeld >= 0 ? selectWhenHeld : selectedIndex.value;
  }

  /** Selects the row that waited for its instalment once the instalment is in. */
  function selectIfHeld(): void {
    if (selectWhenHeld >= 0 && commits.value.at(selectWhenHeld)) select(selectWhenHeld);
  }

  /** The rows were forgotten: no row waits for its instalment. */
  function forgetHeld(): void {
    selectWhenHeld = -1;
  }

  /** The commit the next walk from the top selects as its row comes in; null: its first row. */
  function aim(target: string | null): void {
    pendingTarget = target;
  }

  /** Whether a walk from the top still looks for the commit it was aimed at. */
  function aiming(): boolean {
    return pendingTarget !== null;
  }

  /** Rows came in from `appendedFrom` on: selects the aimed commit among them, or the first row when none is aimed at. */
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

  /** The walk ended: an aimed commit never came, so the first row is selected. */
  function settlePendingSelection(): void {
    pendingTarget = null;
    if (selectedIndex.value >= 0) return;
    if (commits.value.length > 0) select(0);
    else commitDetail.clear();
  }

  /** Reads the selected row's diff when it has none (a row selected before the repository was ready). */
  function showMissingDetail(): void {
    if (selectedIndex.value >= 0 && commitDetail.detail.value === null) select(selectedIndex.value);
  }

  function reset(): void {
    selectedIndex.value = -1;
    pendingTarget = null;
  }

  return {
    selectedIndex,
    selectedCommit,
    detail: commitDetail.detail,
    clearDetail: commitDetail.clear,
    select,
    clearSelection,
    heldIndex,
    selectIfHeld,
    forgetHeld,
    aim,
    aiming,
    pickSelection,
    settlePendingSelection,
    showMissingDetail,
    reset,
  };
}

export type WalkSelection = ReturnType<typeof createWalkSelection>;
