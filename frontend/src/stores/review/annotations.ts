// The review's marks and notes, kept as annotations in the index database
// under the review key: which files and hunks are reviewed, a note per file,
// written at once and put back when the write fails, and read again when the
// repository or the key changes (twice when a local edit came in meanwhile).
import { computed, shallowRef, watch, type ComputedRef } from 'vue';
import { deleteAnnotation, listAnnotations, setAnnotation } from '../../client';
import type { DiffHunk } from '../../model/diff/rows';
import type { ReviewTarget } from '../../model/reviewTarget';
import type { FileDiff } from '../../schemas';
import { useRepoStore } from '../repo';
import { hunkKey, legacyHunkKey } from './hunkKey';
import { foldGrowing } from '../../model/grownList';
import { fileReviewState, fileReviewValue, hunkMarked, REVIEWED_MARK, reviewSets, type ReviewSets } from './marks';

type Marks = Map<string, Map<string, string>>;
type AnnotationWrite = { path: string; hunk: string; kind: 'reviewed' | 'note'; value: string };

export function createAnnotations(
  files: ComputedRef<readonly FileDiff[]>,
  target: ComputedRef<ReviewTarget | null>,
  key: ComputedRef<string | null>,
) {
  const repo = useRepoStore();
  const marks = shallowRef<Marks>(new Map());
  const notes = shallowRef(new Map<string, string>());

  // ---- marks ---------------------------------------------------------------------

  const fileAt = (path: string) => files.value.find((file) => file.path === path);
  // Carried forward over the files a streamed change set adds, anew when the marks or the target change.
  const marksContext = computed(() => ({ marks: marks.value, target: target.value }));
  const setsOf = foldGrowing<FileDiff, ReviewSets, { marks: Marks; target: ReviewTarget | null }>(
    () => ({ reviewed: new Set(), changed: new Set() }),
    (sets, items, { marks: now, target: shown }) => {
      const added = reviewSets(items, now, shown);
      if (added.reviewed.size === 0 && added.changed.size === 0) return sets;
      return { reviewed: new Set([...sets.reviewed, ...added.reviewed]), changed: new Set([...sets.changed, ...added.changed]) };
    },
  );
  const sets = computed(() => setsOf(files.value, marksContext.value));
  const reviewedFiles = computed(() => sets.value.reviewed);
  const changedFiles = computed(() => sets.value.changed);
  const reviewedCount = computed(() => reviewedFiles.value.size);
  const changedCount = computed(() => changedFiles.value.size);

  const isReviewed = (path: string) => reviewedFiles.value.has(path);
  const isChanged = (path: string) => changedFiles.value.has(path);

  function stateOf(path: string) {
    const file = fileAt(path);
    return file ? fileReviewState(file, marks.value.get(path), target.value) : 'none';
  }

  function isHunkReviewed(path: string, hunk: DiffHunk): boolean {
    return stateOf(path) === 'reviewed' || hunkMarked(marks.value.get(path), hunk, target.value);
  }

  function putMarks(path: string, own: ReadonlyMap<string, string> | undefined) {
    const all = new Map(marks.value);
    if (own && own.size > 0) all.set(path, new Map(own));
    else all.delete(path);
    marks.value = all;
    localEdits += 1;
  }

  /** Sends one annotation write; `restore` runs when it fails. */
  function send(write: AnnotationWrite, remove: boolean, restore?: () => void) {
    const root = repo.root;
    if (root === null || key.value === null) return;
    const sent = remove ? deleteAnnotation(root, key.value, write) : setAnnotation(root, key.value, write);
    sent.catch(() => restore?.());
  }

  function restoreMarks(path: string, previous: ReadonlyMap<string, string> | undefined) {
    return () => putMarks(path, previous);
  }

  function toggleReviewed(path: string) {
    const file = fileAt(path);
    const previous = marks.value.get(path);
    const marking = file ? stateOf(path) !== 'reviewed' : !previous?.has('');
    if (marking) {
      const value = file ? fileReviewValue(file) : REVIEWED_MARK;
      if (value === null) return;
      putMarks(path, new Map(previous).set('', value));
      send({ path, hunk: '', kind: 'reviewed', value }, false, restoreMarks(path, previous));
      return;
    }
    putMarks(path, undefined);
    send({ path, hunk: '', kind: 'reviewed', value: '' }, true, restoreMarks(path, previous));
    for (const hunk of previous?.keys() ?? []) if (hunk !== '') send({ path, hunk, kind: 'reviewed', value: '' }, true);
  }

  function toggleHunkReviewed(path: string, hunk: DiffHunk) {
    const previous = marks.value.get(path);
    const next = new Map(previous);
    const file = fileAt(path);
    const fileReviewed = stateOf(path) === 'reviewed';
    const marking = !(fileReviewed || hunkMarked(previous, hunk, target.value));
    const own = hunkKey(hunk);
    if (marking) {
      next.set(own, REVIEWED_MARK);
      const value = file ? fileReviewValue(file) : null;
      if (file && value !== null && file.hunks.every((each) => next.has(hunkKey(each)))) {
        next.set('', value);
        send({ path, hunk: '', kind: 'reviewed', value }, false);
      }
    } else {
      next.delete(own);
      const legacy = legacyHunkKey(hunk);
      if (next.delete(legacy)) send({ path, hunk: legacy, kind: 'reviewed', value: '' }, true);
      if (fileReviewed && file) {
        next.delete('');
        for (const other of file.hunks) {
          const otherKey = hunkKey(other);
          if (otherKey === own || next.has(otherKey)) continue;
          next.set(otherKey, REVIEWED_MARK);
          send({ path, hunk: otherKey, kind: 'reviewed', value: REVIEWED_MARK }, false);
        }
        send({ path, hunk: '', kind: 'reviewed', value: '' }, true);
      }
    }
    putMarks(path, next);
    send({ path, hunk: own, kind: 'reviewed', value: REVIEWED_MARK }, !marking, restoreMarks(path, previous));
  }

  // ---- notes ---------------------------------------------------------------------

  function setNote(path: string, text: string | null) {
    if (repo.root === null || key.value === null) return;
    const value = (text ?? '').trim();
    const previous = notes.value.get(path);
    const put = (note: string | undefined) => {
      const all = new Map(notes.value);
      if (note === undefined || note === '') all.delete(path);
      else all.set(path, note);
      notes.value = all;
      localEdits += 1;
    };
    put(value);
    send({ path, hunk: '', kind: 'note', value }, value === '', () => put(previous));
  }

  // ---- loading marks and notes ---------------------------------------------------

  let annotationGeneration = 0;
  let localEdits = 0;

  async function loadAnnotations(): Promise<void> {
    const mine = ++annotationGeneration;
    marks.value = new Map();
    notes.value = new Map();
    const root = repo.root;
    const shownKey = key.value;
    if (root === null || shownKey === null) return;
    for (let attempt = 0; attempt < 2; attempt++) {
      const editsBefore = localEdits;
      let rows;
      try {
        rows = await listAnnotations(root, shownKey);
      } catch {
        return;
      }
      if (mine !== annotationGeneration) return;
      // Edits made while the rows were read would be lost under them: read again once.
      if (localEdits !== editsBefore) continue;
      const loadedMarks: Marks = new Map();
      const loadedNotes = new Map<string, string>();
      for (const row of rows) {
        if (row.kind === 'reviewed') {
          let own = loadedMarks.get(row.path);
          if (!own) loadedMarks.set(row.path, (own = new Map()));
          own.set(row.hunk, row.value);
        } else if (row.kind === 'note' && row.hunk === '') loadedNotes.set(row.path, row.value);
      }
      marks.value = loadedMarks;
      notes.value = loadedNotes;
      return;
    }
  }

  watch([() => repo.root, key], () => void loadAnnotations(), { immediate: true });

  return {
    marks,
    notes,
    reviewedFiles,
    reviewedCount,
    changedFiles,
    changedCount,
    isReviewed,
    isChanged,
    isHunkReviewed,
    toggleReviewed,
    toggleHunkReviewed,
    setNote,
    loadAnnotations,
  };
}
