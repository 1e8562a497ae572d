import { invokeCommand, makeOperationId } from '../bridge';
import { OperationOutcome } from '../schemas';
import { Flag, Nothing, type Arg } from './args';

/** Answers whether a stash was made (false: nothing to stash). */
export const stashPush = (repo: string, request: Arg<'stash_push', 'request'>, opId = makeOperationId('stash-push')) =>
  invokeCommand('stash_push', { repo, request, opId }, Flag);

export const stashApply = (repo: string, stash: string, opId = makeOperationId('stash-apply')) =>
  invokeCommand('stash_apply', { repo, stash, opId }, OperationOutcome);

export const stashPop = (repo: string, stash: string, opId = makeOperationId('stash-pop')) =>
  invokeCommand('stash_pop', { repo, stash, opId }, OperationOutcome);

export const stashDrop = (repo: string, stash: string, opId = makeOperationId('stash-drop')) =>
  invokeCommand('stash_drop', { repo, stash, opId }, Nothing);
