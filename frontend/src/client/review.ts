import * as v from 'valibot';
import { invokeCommand, makeOperationId, streamCommand, type StreamHandle } from '../bridge';
import { Annotation, BlobContent, DiffFiles, DiffPage, HighlightResult, Symbol } from '../schemas';
import { Flag, Nothing, type Arg } from './args';
import { defaultDiffOptions } from './defaults';

type DiffTarget = Arg<'diff', 'target'>;
type DiffOptions = Arg<'diff', 'options'>;
type BlobAt = Arg<'read_blob', 'at'>;
type AnnotationWrite = Arg<'set_annotation', 'annotation'>;

export function diff(
  repo: string,
  target: DiffTarget,
  onPage: (page: DiffPage, seq: number) => void,
  options: DiffOptions = defaultDiffOptions(),
  opId?: string,
): StreamHandle {
  return streamCommand('diff', { repo, target, options }, DiffPage, onPage, opId);
}

/** Null when none of the paths changed. */
export const diffPaths = (
  repo: string,
  target: DiffTarget,
  paths: string[],
  options: DiffOptions = defaultDiffOptions(),
  opId = makeOperationId('diff-paths'),
) => invokeCommand('diff_paths', { repo, target, paths, options, opId }, v.nullable(DiffFiles));

export const readBlob = (repo: string, at: BlobAt, path: string, opId = makeOperationId('blob')) =>
  invokeCommand('read_blob', { repo, at, path, opId }, BlobContent);

export const highlightFile = (
  repo: string,
  at: BlobAt,
  path: string,
  ranges: Arg<'highlight_file', 'ranges'> = null,
  opId = makeOperationId('hl'),
) => invokeCommand('highlight_file', { repo, at, path, ranges, opId }, HighlightResult);

export const fileSymbols = (repo: string, at: BlobAt, path: string, opId = makeOperationId('sym')) =>
  invokeCommand('file_symbols', { repo, at, path, opId }, v.array(Symbol));

export const listAnnotations = (repo: string, target: string) => invokeCommand('list_annotations', { repo, target }, v.array(Annotation));

export const setAnnotation = (repo: string, target: string, annotation: AnnotationWrite) =>
  invokeCommand('set_annotation', { repo, target, annotation }, Nothing);

/** Answers whether there was one to delete. */
export const deleteAnnotation = (repo: string, target: string, annotation: AnnotationWrite) =>
  invokeCommand('delete_annotation', { repo, target, annotation }, Flag);
