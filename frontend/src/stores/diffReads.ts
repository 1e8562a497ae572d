// What the diff view reads of a file besides its diff: a side's colours a
// chunk of lines at a time, the new side's symbols and text, an image's
// sides; and, for the test builds' pane, a target's whole list of files.
// A read that the view may stop comes with its cancel: the back end would go
// on with a long file, and its answer would still reach the page.
import { cancelOperation, diff, fileSymbols, highlightFile, makeOperationId, readBlob } from '../client';
import type { BlobSide } from '../model/diff/blobSides';
import type { LineRange } from '../model/diff/rows';
import { diffTargetOf, type ReviewTarget } from '../model/reviewTarget';
import type { FileDiff } from '../schemas';

export interface DiffRead<T> {
  answer: Promise<T>;
  cancel: () => void;
}

function cancellable<T>(prefix: string, read: (opId: string) => Promise<T>): DiffRead<T> {
  const opId = makeOperationId(prefix);
  return { answer: read(opId), cancel: () => void cancelOperation(opId).catch(() => undefined) };
}

/** The syntax tokens of `lines` of one side. */
export const highlightSide = (repo: string, side: BlobSide, lines: LineRange[]) =>
  cancellable('hl', (opId) => highlightFile(repo, side.at, side.path, lines, opId));

/** The symbols of one side's file. */
export const readSymbols = (repo: string, side: BlobSide) => cancellable('sym', (opId) => fileSymbols(repo, side.at, side.path, opId));

/** One side's content, for the unchanged lines between hunks. */
export const readSide = (repo: string, side: BlobSide) => cancellable('side', (opId) => readBlob(repo, side.at, side.path, opId));

/** One side of an image. */
export const readImageSide = (repo: string, side: BlobSide) => readBlob(repo, side.at, side.path, makeOperationId('image'));

/** Every file of the target's diff, once its stream ended. */
export async function readDiffFiles(root: string, target: ReviewTarget): Promise<FileDiff[]> {
  const files: FileDiff[] = [];
  const stream = diff(root, diffTargetOf(target), (page) => {
    for (const file of page.files) files.push(file);
  });
  await stream.done;
  return files;
}
