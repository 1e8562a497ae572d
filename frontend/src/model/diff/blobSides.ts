// Which blobs are "old" and "new" for a file of a review target.
import type { CommandArgs, FileDiff } from '../../schemas';
import type { ReviewTarget } from '../reviewTarget';

export type BlobAt = CommandArgs<'read_blob'>['at'];
export interface BlobSide {
  at: BlobAt;
  path: string;
}
export interface BlobSides {
  old: BlobSide | null;
  new: BlobSide | null;
}

const revision = (rev: string): BlobAt => ({ kind: 'revision', rev });
const workingTree: BlobAt = { kind: 'working-tree' };
const index: BlobAt = { kind: 'index' };

function sourcesOf(target: ReviewTarget): [BlobAt, BlobAt] {
  switch (target.kind) {
    case 'commit':
      return [revision(`${target.hash}^`), revision(target.hash)];
    case 'range':
      return [target.threeDot ? { kind: 'merge-base', a: target.from, b: target.to } : revision(target.from), revision(target.to)];
    case 'worktree':
      return [index, workingTree];
    case 'index':
      return [revision('HEAD'), index];
    case 'revisionToWorktree':
      return [revision(target.revision), workingTree];
  }
}

export function blobSides(target: ReviewTarget, file: Pick<FileDiff, 'status' | 'path' | 'oldPath'>): BlobSides {
  let [oldAt, newAt]: (BlobAt | null)[] = sourcesOf(target);
  // An unmerged path has no stage-0 entry to read.
  if (file.status === 'unmerged') {
    if (oldAt?.kind === 'index') oldAt = null;
    if (newAt?.kind === 'index') newAt = null;
  }
  if (file.status === 'added') oldAt = null;
  if (file.status === 'deleted') newAt = null;
  return {
    old: oldAt ? { at: oldAt, path: file.oldPath ?? file.path } : null,
    new: newAt ? { at: newAt, path: file.path } : null,
  };
}
