// What a review shows: which two sides of the repository a diff compares.
// Kinds are the texts the annotation commands store under `reviewKey`.
import type { CommandArgs } from '../../schemas';

export type ReviewTarget =
  | { kind: 'commit'; hash: string }
  | { kind: 'range'; from: string; to: string; threeDot: boolean }
  | { kind: 'worktree' }
  | { kind: 'index' }
  | { kind: 'revisionToWorktree'; revision: string };

export type DiffTarget = CommandArgs<'diff'>['target'];

export function reviewKey(target: ReviewTarget): string {
  switch (target.kind) {
    case 'commit':
      return target.hash;
    case 'range':
      return `${target.from}${target.threeDot ? '...' : '..'}${target.to}`;
    case 'worktree':
    case 'index':
      return target.kind;
    case 'revisionToWorktree':
      return `${target.revision}..worktree`;
  }
}

export function diffTargetOf(target: ReviewTarget): DiffTarget {
  switch (target.kind) {
    case 'commit':
      return { kind: 'commit', hash: target.hash };
    case 'range':
      return { kind: 'range', from: target.from, to: target.to, threeDot: target.threeDot };
    case 'worktree':
      return { kind: 'working-tree', base: 'index' };
    case 'index':
      return { kind: 'index' };
    case 'revisionToWorktree':
      return { kind: 'working-tree', base: { revision: { rev: target.revision } } };
  }
}
