// The file list's rows: the files grouped by folder, the folders in the order
// they first come and the top-level files last, each group a folder row and,
// unless collapsed, its files. The groups grow with a streamed change set
// (`foldGrowing`) and a row is found through its group's first row, so an
// instalment costs its own files and the list draws only the rows in view.
import { foldGrowing } from '../../model/grownList';
import { folderOf } from './reviewFiles';

export type FileRow<T> = { kind: 'folder'; folder: string; count: number } | { kind: 'file'; file: T };

export interface FolderGroups<T> {
  /** The folders in the order they first came, without the top level ('/'). */
  order: readonly string[];
  files: ReadonlyMap<string, readonly T[]>;
  /** A file's place among the files of its folder, by path. */
  place: ReadonlyMap<string, number>;
}

interface OwnGroups<T> {
  order: string[];
  files: Map<string, T[]>;
  place: Map<string, number>;
}

/** The folder groups of a growing list of files: each call adds the files that came since the last. */
export function growingFolderGroups<T extends { path: string }>() {
  const fold = foldGrowing<T, OwnGroups<T>>(
    () => ({ order: [], files: new Map(), place: new Map() }),
    (own, items) => {
      for (const file of items) {
        const folder = folderOf(file.path);
        let list = own.files.get(folder);
        if (!list) {
          own.files.set(folder, (list = []));
          if (folder !== '/') own.order.push(folder);
        }
        own.place.set(file.path, list.length);
        list.push(file);
      }
      return own;
    },
  );
  // A new record at each call: the groups grow in place, and what is laid out from them must see that they changed.
  return (files: readonly T[]): FolderGroups<T> => ({ ...fold(files, undefined) });
}

export interface RowLayout<T> {
  count: number;
  rowAt(index: number): FileRow<T> | undefined;
  /** The row of the file at `path`; -1 when its folder is collapsed or it is not listed. */
  rowOf(path: string): number;
  /** The first file row from `index` on in the direction of `step` (`index` itself excluded), or -1. */
  fileRowFrom(index: number, step: 1 | -1): number;
}

export function layoutRows<T>(groups: FolderGroups<T>, collapsed: ReadonlySet<string>): RowLayout<T> {
  const folders = groups.files.has('/') ? [...groups.order, '/'] : [...groups.order];
  const starts: number[] = [];
  const slot = new Map<string, number>();
  let count = 0;
  folders.forEach((folder, at) => {
    slot.set(folder, at);
    starts.push(count);
    count += 1 + (collapsed.has(folder) ? 0 : groups.files.get(folder)!.length);
  });

  /** The group whose rows hold `index`: the last that starts at or before it. */
  function groupAt(index: number): number {
    let low = 0;
    let high = starts.length - 1;
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (starts[middle]! <= index) low = middle;
      else high = middle - 1;
    }
    return low;
  }

  function rowAt(index: number): FileRow<T> | undefined {
    if (index < 0 || index >= count) return undefined;
    const at = groupAt(index);
    const folder = folders[at]!;
    const files = groups.files.get(folder)!;
    const local = index - starts[at]!;
    return local === 0 ? { kind: 'folder', folder, count: files.length } : { kind: 'file', file: files[local - 1]! };
  }

  function rowOf(path: string): number {
    const place = groups.place.get(path);
    const folder = folderOf(path);
    const at = slot.get(folder);
    if (place === undefined || at === undefined || collapsed.has(folder)) return -1;
    return starts[at]! + 1 + place;
  }

  function fileRowFrom(index: number, step: 1 | -1): number {
    for (let at = index + step; at >= 0 && at < count; at += step) {
      const group = groupAt(at);
      if (at !== starts[group]) return at;
      // A folder row: a collapsed or empty group has no file rows to stop at.
    }
    return -1;
  }

  return { count, rowAt, rowOf, fileRowFrom };
}
