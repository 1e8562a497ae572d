// The hunks of the changes lists. A full read of a list comes without them:
// 20,000 changed files are tens of megabytes of lines, and the page would
// spend seconds taking them in before it draws the list. The file shown gets
// its hunks by path; a reload by path brings them with the records; every
// file's hunks are read only when find searches the whole change set.
import { computed, ref, shallowRef, watch } from 'vue';
import { cancelOperation, defaultDiffOptions, diff, diffPaths, makeOperationId, type StreamHandle } from '../../client';
import type { Arg } from '../../client/args';
import type { FileDiff } from '../../schemas';
import { batchDiffPages } from '../diffPages';
import { LISTS, type ListName, type Selection } from './types';
import { isUnnameable, namesOf, RELOAD_PATH_LIMIT } from './reload';

export interface ListHunksOptions {
  root: () => string | null;
  targets: Record<ListName, Arg<'diff', 'target'>>;
  /** The records a list shows now. */
  files: (list: ListName) => readonly FileDiff[];
  selected: () => Selection | null;
}

// Within one answer of at most 200 paths, renames counting twice.
const NEIGHBOURS_AFTER = 40;
const NEIGHBOURS_BEFORE = 10;

export function createListHunks(options: ListHunksOptions) {
  // A listed record → the same file with its hunks. Keyed by the record, so a
  // reload that replaces it forgets its hunks; per list, since a record moved
  // to the other list for a moment has other hunks there.
  let known = { unstaged: new WeakMap<FileDiff, FileDiff>(), staged: new WeakMap<FileDiff, FileDiff>() };
  const version = ref(0);
  // The file shown last, kept on screen while a reload's record waits for its hunks.
  const lastShown = shallowRef<{ list: ListName; path: string; file: FileDiff } | null>(null);
  // Records whose answer is on its way. A read is never cancelled for the next
  // one: a file asked for with the last one, clicked a moment later, takes that answer.
  let asked = { unstaged: new WeakSet<FileDiff>(), staged: new WeakSet<FileDiff>() };
  const shownOps = new Set<string>();
  const everyRead: Record<ListName, StreamHandle | string | null> = { unstaged: null, staged: null };
  const readingAll = ref(0);
  // Asked again while reading: the list changed, read what is still missing after.
  const again: Record<ListName, boolean> = { unstaged: false, staged: false };
  let generation = 0;

  const withHunks = (list: ListName, record: FileDiff) => {
    void version.value;
    return known[list].get(record) ?? null;
  };
  const hunksOf = (list: ListName, record: FileDiff) => withHunks(list, record)?.hunks ?? [];

  /** Files read with their hunks, each taken for the listed record of its path. */
  function take(list: ListName, byPath: ReadonlyMap<string, FileDiff>, files: readonly FileDiff[]): void {
    for (const file of files) {
      const listed = byPath.get(file.path);
      if (listed) known[list].set(listed, file);
    }
  }

  /** Records read with their hunks: each is its own. */
  function remember(list: ListName, records: readonly FileDiff[]): void {
    for (const record of records) known[list].set(record, record);
    version.value++;
  }

  const selectedRecord = computed(() => {
    const at = options.selected();
    return at ? (options.files(at.list).find((file) => file.path === at.path) ?? null) : null;
  });
  const staleShown = (at: Selection) => {
    const last = lastShown.value;
    return last && last.list === at.list && last.path === at.path ? last.file : null;
  };
  const selectedFile = computed(() => {
    const at = options.selected();
    const record = selectedRecord.value;
    if (!at || !record) return null;
    return withHunks(at.list, record) ?? staleShown(at) ?? record;
  });
  /** The selected file's hunks are on their way and nothing of it is shown yet. */
  const diffPending = computed(() => {
    const at = options.selected();
    const record = selectedRecord.value;
    return !!at && !!record && withHunks(at.list, record) === null && staleShown(at) === null;
  });

  // The files around the shown one come in the same answer: the next file a
  // key or a click in sight asks for is then there at once.
  function neighboursOf(list: ListName, record: FileDiff): FileDiff[] {
    const files = options.files(list);
    const at = files.indexOf(record);
    const near = [...files.slice(at + 1, at + 1 + NEIGHBOURS_AFTER), ...files.slice(Math.max(0, at - NEIGHBOURS_BEFORE), at)];
    return near.filter((file) => !known[list].has(file) && !asked[list].has(file) && !namesOf(file).some(isUnnameable));
  }

  function showSelected(): void {
    const at = options.selected();
    const record = selectedRecord.value;
    const full = at && record ? known[at.list].get(record) : undefined;
    if (at && full) lastShown.value = { list: at.list, path: at.path, file: full };
  }

  async function readAround(list: ListName, record: FileDiff): Promise<void> {
    const root = options.root();
    if (root === null || asked[list].has(record)) return;
    if (namesOf(record).some(isUnnameable)) {
      readAll([list]);
      return;
    }
    const opId = makeOperationId(`changes-${list}-shown`);
    const before = generation;
    const records = [record, ...neighboursOf(list, record)];
    for (const file of records) asked[list].add(file);
    const byPath = new Map(records.map((file) => [file.path, file]));
    shownOps.add(opId);
    let answered: FileDiff[] = [];
    try {
      answered = (await diffPaths(root, options.targets[list], records.flatMap(namesOf), defaultDiffOptions(), opId))?.files ?? [];
    } catch {
      // Failed: the files show as listed.
    } finally {
      shownOps.delete(opId);
    }
    if (before !== generation) return;
    take(list, byPath, answered);
    if (!known[list].has(record)) known[list].set(record, record);
    // A neighbour without an answer is asked for again when it is shown.
    for (const file of records) if (!known[list].has(file)) asked[list].delete(file);
    version.value++;
    showSelected();
  }

  /** The first files of a list, in sight as soon as it is drawn, before one is chosen. */
  function readAhead(list: ListName): void {
    const first = options.files(list)[0];
    if (first && !known[list].has(first)) void readAround(list, first);
  }

  watch(
    [() => options.selected()?.list ?? null, selectedRecord],
    ([list, record]) => {
      if (list === null || record === null) return;
      const full = known[list].get(record);
      if (full) lastShown.value = { list, path: record.path, file: full };
      else void readAround(list, record);
    },
    { immediate: true },
  );

  // ---- every file, for find ------------------------------------------------------

  function readListByPaths(list: ListName, root: string, missing: readonly FileDiff[], names: string[]): void {
    const opId = makeOperationId(`changes-${list}-hunks`);
    const before = generation;
    everyRead[list] = opId;
    readingAll.value++;
    const byPath = new Map(missing.map((record) => [record.path, record]));
    void diffPaths(root, options.targets[list], names, defaultDiffOptions(), opId)
      .then((answer) => {
        if (before !== generation || answer === null) return;
        take(list, byPath, answer.files);
        version.value++;
      })
      .catch(() => undefined)
      .finally(() => {
        if (everyRead[list] === opId) readEnded(list);
        readingAll.value--;
      });
  }

  function readListStreamed(list: ListName, root: string, missing: readonly FileDiff[]): void {
    const before = generation;
    const byPath = new Map(missing.map((record) => [record.path, record]));
    const pages = batchDiffPages((batch) => {
      if (before !== generation) return;
      take(list, byPath, batch);
      version.value++;
    });
    const stream = diff(
      root,
      options.targets[list],
      (page) => pages.add(page),
      defaultDiffOptions(),
      makeOperationId(`changes-${list}-hunks`),
    );
    everyRead[list] = stream;
    readingAll.value++;
    void stream.done
      .finally(() => pages.flush())
      .catch(() => undefined)
      .finally(() => {
        if (everyRead[list] === stream) readEnded(list);
        readingAll.value--;
      });
  }

  function readEnded(list: ListName): void {
    everyRead[list] = null;
    if (again[list]) {
      again[list] = false;
      readAll([list]);
    }
  }

  /** Reads the hunks of the listed files that have none yet; a list already being read is left to it. */
  function readAll(which: readonly ListName[] = LISTS): void {
    const root = options.root();
    if (root === null) return;
    for (const list of which) {
      if (everyRead[list] !== null) {
        again[list] = true;
        continue;
      }
      const missing = options.files(list).filter((record) => !known[list].has(record));
      if (missing.length === 0) continue;
      const names = missing.flatMap(namesOf);
      if (names.length <= RELOAD_PATH_LIMIT && !names.some(isUnnameable)) readListByPaths(list, root, missing, names);
      else readListStreamed(list, root, missing);
    }
  }

  function reset(): void {
    generation++;
    for (const list of LISTS) {
      const read = everyRead[list];
      if (typeof read === 'string') void cancelOperation(read).catch(() => undefined);
      else read?.cancel();
      everyRead[list] = null;
      again[list] = false;
    }
    for (const opId of shownOps) void cancelOperation(opId).catch(() => undefined);
    shownOps.clear();
    known = { unstaged: new WeakMap(), staged: new WeakMap() };
    asked = { unstaged: new WeakSet(), staged: new WeakSet() };
    lastShown.value = null;
    version.value++;
  }

  return {
    selectedFile,
    diffPending,
    hunksOf,
    remember,
    readAhead,
    readAll,
    readingAll: computed(() => readingAll.value > 0),
    reset,
  };
}
