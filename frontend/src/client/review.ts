import * as v from 'valibot';
import { invokeCommand, makeOperationId } from '../bridge';
import { Annotation, BlobContent, Symbol } from '../schemas';
import { Flag, Nothing, type Arg } from './args';

type BlobAt = Arg<'read_blob', 'at'>;
type AnnotationWrite = Arg<'set_annotation', 'annotation'>;

export const readBlob = (repo: string, at: BlobAt, path: string, opId = makeOperationId('blob')) =>
  invokeCommand('read_blob', { repo, at, path, opId }, BlobContent);

export const fileSymbols = (repo: string, at: BlobAt, path: string, opId = makeOperationId('sym')) =>
  invokeCommand('file_symbols', { repo, at, path, opId }, v.array(Symbol));

export const listAnnotations = (repo: string, target: string) => invokeCommand('list_annotations', { repo, target }, v.array(Annotation));

export const setAnnotation = (repo: string, target: string, annotation: AnnotationWrite) =>
  invokeCommand('set_annotation', { repo, target, annotation }, Nothing);

/** Answers whether there was one to delete. */
export const deleteAnnotation = (repo: string, target: string, annotation: AnnotationWrite) =>
  invokeCommand('delete_annotation', { repo, target, annotation }, Flag);
