import { invokeCommand, makeOperationId } from '../bridge';
import { Comparison, MergePreview } from '../schemas';

export const compare = (repo: string, a: string, b: string, opId = makeOperationId('compare')) =>
  invokeCommand('compare', { repo, a, b, opId }, Comparison);

export const mergePreview = (repo: string, a: string, b: string, opId = makeOperationId('preview')) =>
  invokeCommand('merge_preview', { repo, a, b, opId }, MergePreview);
