// Review marks of files: a file mark remembers the blob ids it was made on,
// so a file that changes afterwards shows as changed since review.
import type { FileDiff } from '../../schemas';
import type { DiffHunk } from '../../model/diff/rows';
import { hunkKey, legacyHunkKey } from './hunkKey';
import type { ReviewTarget } from '../../model/reviewTarget';

export const REVIEWED_MARK = '1';

/** path → hunk key → value; the empty hunk key is the file-level mark. */
export type ReviewMarks = ReadonlyMap<string, ReadonlyMap<string, string>>;

export type FileReviewState = 'none' | 'reviewed' | 'changed';

type Identified = Pick<FileDiff, 'status' | 'oldId' | 'newId'>;

/** "{oldId}:{newId}", or null for a file whose new side has no id yet (a working-tree file). */
export function fileReviewValue(file: Identified): string | null {
  if (file.newId === null && file.status !== 'deleted' && file.status !== 'unmerged') return null;
  return `${file.oldId ?? '-'}:${file.newId ?? '-'}`;
}

export function fileReviewState(
  file: Identified,
  marks: ReadonlyMap<string, string> | undefined,
  target: ReviewTarget | null,
): FileReviewState {
  const mark = marks?.get('');
  if (mark === undefined) return 'none';
  const value = fileReviewValue(file);
  if (value !== null && mark === value) return 'reviewed';
  if (mark === REVIEWED_MARK) return target?.kind === 'commit' ? 'reviewed' : 'none';
  return 'changed';
}

export function hunkMarked(marks: ReadonlyMap<string, string> | undefined, hunk: DiffHunk, target: ReviewTarget | null): boolean {
  if (!marks) return false;
  return marks.has(hunkKey(hunk)) || (target?.kind === 'commit' && marks.has(legacyHunkKey(hunk)));
}

type Reviewable = Identified & Pick<FileDiff, 'path'> & { hunks: readonly DiffHunk[] };

export interface ReviewSets {
  reviewed: ReadonlySet<string>;
  changed: ReadonlySet<string>;
}

/** The files reviewed as a whole, or through every one of their hunks, and those changed since their review. */
export function reviewSets(files: readonly Reviewable[], marks: ReviewMarks, target: ReviewTarget | null): ReviewSets {
  const reviewed = new Set<string>();
  const changed = new Set<string>();
  for (const file of files) {
    const own = marks.get(file.path);
    if (!own) continue;
    const state = fileReviewState(file, own, target);
    const allHunks = file.hunks.length > 0 && file.hunks.every((hunk) => hunkMarked(own, hunk, target));
    if (state === 'reviewed' || allHunks) reviewed.add(file.path);
    else if (state === 'changed') changed.add(file.path);
  }
  return { reviewed, changed };
}
