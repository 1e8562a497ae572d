import { invokeCommand, makeOperationId } from '../bridge';
import { CommitContext, CommitResult } from '../schemas';
import { type Arg } from './args';

export const commit = (repo: string, request: Arg<'commit', 'request'>, opId = makeOperationId('commit')) =>
  invokeCommand('commit', { repo, request, opId }, CommitResult);

export const commitContext = (repo: string, opId = makeOperationId('commit-context')) =>
  invokeCommand('commit_context', { repo, opId }, CommitContext);
