import * as v from 'valibot';
import { invokeCommand, makeOperationId } from '../bridge';
import { CleanupCandidates, DeleteOutcome } from '../schemas';
import type { Arg } from './args';

export const cleanupCandidates = (repo: string, opId = makeOperationId('cleanup')) =>
  invokeCommand('cleanup_candidates', { repo, opId }, CleanupCandidates);

export const deleteBranches = (repo: string, branches: Arg<'delete_branches', 'branches'>, opId = makeOperationId('delete-branches')) =>
  invokeCommand('delete_branches', { repo, branches, opId }, v.array(DeleteOutcome));
