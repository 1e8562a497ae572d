import * as v from 'valibot';
import { invokeCommand, makeOperationId } from '../bridge';
import { CleanupCandidates, Comparison, DeleteOutcome, MergePreview } from '../schemas';
import type { Arg } from './args';

export const compare = (repo: string, a: string, b: string, opId = makeOperationId('compare')) =>
  invokeCommand('compare', { repo, a, b, opId }, Comparison);

export const mergePreview = (repo: string, a: string, b: string, opId = makeOperationId('preview')) =>
  invokeCommand('merge_preview', { repo, a, b, opId }, MergePreview);

export const cleanupCandidates = (repo: string, opId = makeOperationId('cleanup')) =>
  invokeCommand('cleanup_candidates', { repo, opId }, CleanupCandidates);

export const deleteBranches = (
  repo: string,
  branches: Arg<'delete_branches', 'branches'>,
  opId = makeOperationId('delete-branches'),
) => invokeCommand('delete_branches', { repo, branches, opId }, v.array(DeleteOutcome));
