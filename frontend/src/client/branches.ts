import * as v from 'valibot';
import { invokeCommand, makeOperationId } from '../bridge';
import { Nothing, type Arg } from './args';

export const branchCreate = (
  repo: string,
  name: string,
  start: string,
  checkout: boolean,
  track = false,
  opId = makeOperationId('branch-create'),
) => invokeCommand('branch_create', { repo, name, start, checkout, track, opId }, Nothing);

// `switch` is a reserved word: the one client function not named after its command.
export const switchTo = (repo: string, target: Arg<'switch', 'target'>, opId = makeOperationId('switch')) =>
  invokeCommand('switch', { repo, target, opId }, Nothing);

export const branchRename = (repo: string, from: string, to: string, opId = makeOperationId('rename')) =>
  invokeCommand('branch_rename', { repo, from, to, opId }, Nothing);

export const branchDelete = (repo: string, name: string, force: boolean, opId = makeOperationId('branch-delete')) =>
  invokeCommand('branch_delete', { repo, name, force, opId }, Nothing);

export const reset = (repo: string, rev: string, mode: Arg<'reset', 'mode'>, opId = makeOperationId('reset')) =>
  invokeCommand('reset', { repo, rev, mode, opId }, Nothing);

export const moveHead = (repo: string, from: string, to: string, branch: string | null, opId = makeOperationId('move-head')) =>
  invokeCommand('move_head', { repo, from, to, branch, opId }, Nothing);

export const tagCreate = (repo: string, name: string, rev: string, message: string | null, opId = makeOperationId('tag-create')) =>
  invokeCommand('tag_create', { repo, name, rev, message, opId }, Nothing);

/** Answers the deleted tag's target, when known. */
export const tagDelete = (repo: string, name: string, opId = makeOperationId('tag-delete')) =>
  invokeCommand('tag_delete', { repo, name, opId }, v.nullable(v.string()));

export const setUpstream = (repo: string, branch: string, upstream: string | null, opId = makeOperationId('upstream')) =>
  invokeCommand('set_upstream', { repo, branch, upstream, opId }, Nothing);
