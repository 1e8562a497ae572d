// What the branches store decides before it runs anything: the prompts it
// asks, whether and how the last commit can be undone, and what git's
// refusals say (a branch held by another worktree, local changes in the way).
import type * as v from 'valibot';
import type { AppError } from '../../client';
import { longestRemotePrefix, shortHash } from '../../helpers';
import type { CommitContext as CommitContextRecord, Ref } from '../../schemas';

export type CommitContext = v.InferOutput<typeof CommitContextRecord>;

export type SwitchTarget = { kind: 'branch'; name: string } | { kind: 'detached'; rev: string };
export type MergeMode = 'default' | 'ff-only' | 'no-ff';
export type ResetMode = 'soft' | 'mixed' | 'hard';
export interface RemoteBranch {
  remote: string;
  branch: string;
}
export interface Tracking {
  fullName: string;
  remote: RemoteBranch;
}

export type BranchPrompt =
  | { kind: 'create'; start: string; startLabel: string }
  | { kind: 'rename'; name: string }
  | {
      kind: 'delete';
      name: string;
      force: boolean;
      output: string;
      remote: { remote: string; name: string; tip: string } | null;
      alsoRemote: boolean;
    }
  | { kind: 'deleteTag'; name: string }
  | { kind: 'upstream'; branch: string; current: string | null }
  | { kind: 'tag'; rev: string; label: string }
  | { kind: 'reset'; rev: string; label: string; branch: string }
  | { kind: 'undoCommit'; hash: string; label: string; remote: string }
  | { kind: 'heldElsewhere'; branch: string; path: string }
  | { kind: 'dirtySwitch'; target: SwitchTarget; output: string; tracking?: Tracking };

export interface UndoRecord {
  root: string;
  branch: string | null;
  hash: string;
  parent: string;
  restored: string | null;
}

export type UndoRefusal =
  | 'unborn'
  | 'root'
  | 'merge'
  | 'merging'
  | 'rebasing'
  | 'cherry-picking'
  | 'reverting'
  | 'bisect'
  | 'am'
  | 'sequence'
  | 'conflicts'
  | 'moving'
  | 'unknown';

export type UndoPlan =
  { kind: 'refused'; reason: UndoRefusal } | { kind: 'plan'; hash: string; parent: string; pushed: boolean; remote: string | null };

const fullHash = /^(?:[0-9a-f]{40}|[0-9a-f]{64})$/i;

/** The name a switch target shows under. */
export function switchTargetLabel(target: SwitchTarget): string {
  if (target.kind === 'branch') return target.name;
  if (fullHash.test(target.rev)) return shortHash(target.rev);
  return target.rev.replace(/^refs\/(?:heads|tags|remotes)\//, '');
}

const operationReasons: Record<string, UndoRefusal> = {
  merge: 'merging',
  rebase: 'rebasing',
  'cherry-pick': 'cherry-picking',
  revert: 'reverting',
};

/** Why HEAD is held by an operation in progress, or null when nothing holds it. */
export function heldReason(context: CommitContext, hasConflicts: boolean): UndoRefusal | null {
  if (context.operation !== 'none') return operationReasons[context.operation]!;
  if (context.otherOperation) return context.otherOperation;
  return hasConflicts ? 'conflicts' : null;
}

/** The remote of an upstream: the longest known remote that prefixes it, else the part before the first "/". */
export function upstreamRemote(upstream: string, remotes: readonly string[] | null): string | null {
  if (remotes === null) {
    const cut = upstream.indexOf('/');
    return cut > 0 ? upstream.slice(0, cut) : null;
  }
  return longestRemotePrefix(upstream, remotes);
}

/** Decides whether the last commit may be undone and what that moves. */
export function planUndo(input: {
  context: CommitContext | null;
  headTarget: string | null;
  hasConflicts: boolean;
  branch: Pick<Ref, 'upstream' | 'ahead'> | null;
  remotes: readonly string[] | null;
}): UndoPlan {
  const { context } = input;
  if (!context) return { kind: 'refused', reason: 'unknown' };
  if (context.unborn || context.head === null) return { kind: 'refused', reason: 'unborn' };
  const held = heldReason(context, input.hasConflicts);
  if (held) return { kind: 'refused', reason: held };
  if (context.headParents.length === 0) return { kind: 'refused', reason: 'root' };
  if (context.headParents.length > 1) return { kind: 'refused', reason: 'merge' };
  if (input.headTarget !== context.head) return { kind: 'refused', reason: 'moving' };
  const upstream = input.branch?.upstream ?? null;
  const remote = upstream !== null && input.branch?.ahead === 0 ? upstreamRemote(upstream, input.remotes) : null;
  return { kind: 'plan', hash: context.head, parent: context.headParents[0]!, pushed: remote !== null, remote };
}

const heldLine = /(?:is already used by worktree at|is already checked out at) '([^']+)'\s*$/;

/** The worktree path that git names as holding a branch, or null. */
export function heldPathOf(error: Pick<AppError, 'message' | 'detail'>): string | null {
  for (const line of `${error.message}\n${error.detail ?? ''}`.split('\n')) {
    const found = heldLine.exec(line);
    if (found) return found[1]!;
  }
  return null;
}
