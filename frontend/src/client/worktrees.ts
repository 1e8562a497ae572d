import * as v from 'valibot';
import { invokeCommand, makeOperationId } from '../bridge';
import { Worktree } from '../schemas';
import { Flag, Nothing, Texts, type Arg } from './args';

export const listWorktrees = (repo: string, opId = makeOperationId('worktrees')) =>
  invokeCommand('list_worktrees', { repo, opId }, v.array(Worktree));

export const worktreeAdd = (repo: string, request: Arg<'worktree_add', 'request'>, opId = makeOperationId('worktree-add')) =>
  invokeCommand('worktree_add', { repo, request, opId }, Worktree);

export const worktreeRemove = (repo: string, path: string, force: boolean, opId = makeOperationId('worktree-remove')) =>
  invokeCommand('worktree_remove', { repo, path, force, opId }, Nothing);

/** Answers the pruned worktrees. */
export const worktreePrune = (repo: string, opId = makeOperationId('worktree-prune')) =>
  invokeCommand('worktree_prune', { repo, opId }, Texts);

export const worktreeLock = (repo: string, path: string, reason: string | null, opId = makeOperationId('worktree-lock')) =>
  invokeCommand('worktree_lock', { repo, path, reason, opId }, Nothing);

export const worktreeUnlock = (repo: string, path: string, opId = makeOperationId('worktree-unlock')) =>
  invokeCommand('worktree_unlock', { repo, path, opId }, Nothing);

/** Whether anything exists at the path (the add form checks the new worktree's folder). */
export const pathExists = (path: string) => invokeCommand('path_exists', { path }, Flag);
