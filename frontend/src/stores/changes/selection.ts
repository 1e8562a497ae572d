// The selected file of the lists. While a write or a reload may take it out of
// its list, the anchor keeps its place, so the selection moves to the file
// that takes that place instead of jumping to the top.
import { shallowRef } from 'vue';
import type { ChangeLists } from './lists';
import type { ListName, Selection } from './types';

export type Anchor = { list: ListName; index: number };

export type ListSelection = ReturnType<typeof createListSelection>;

export function createListSelection(lists: Pick<ChangeLists, 'shown' | 'unstaged' | 'staged' | 'loading'>) {
  const selected = shallowRef<Selection | null>(null);
  let anchor: Anchor | null = null;

  /** The selection's place now, to keep while its file may leave the list. */
  function anchorOf(): Anchor | null {
    const at = selected.value;
    if (!at) return null;
    const index = lists.shown(at.list).files.findIndex((file) => file.path === at.path);
    return { list: at.list, index: Math.max(0, index) };
  }

  function setAnchor(place: Anchor | null): void {
    anchor = place;
  }

  const anchored = () => anchor !== null;

  /** Keeps a selection still listed; otherwise selects what took its place, or the first file. */
  function recheck(force = false): void {
    if (!force && lists.loading.value) return;
    const taken = anchor;
    anchor = null;
    const at = selected.value;
    if (at && lists.shown(at.list).files.some((file) => file.path === at.path)) return;
    if (taken) {
      const files = lists.shown(taken.list).files;
      if (files.length > 0) {
        selected.value = { list: taken.list, path: files[Math.min(taken.index, files.length - 1)]!.path };
        return;
      }
    }
    const first = lists.unstaged.value.files[0] ?? null;
    if (first) selected.value = { list: 'unstaged', path: first.path };
    else if (lists.staged.value.files[0]) selected.value = { list: 'staged', path: lists.staged.value.files[0].path };
    else selected.value = null;
  }

  function select(list: ListName, path: string): void {
    selected.value = { list, path };
  }

  function clear(): void {
    selected.value = null;
    anchor = null;
  }

  return { selected, anchorOf, setAnchor, anchored, recheck, select, clear };
}
