// What a review shows: which two sides of the repository a diff compares.
// Kinds are the texts the annotation commands store under `reviewKey`.
import type { CommandArgs } from '../schemas';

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

/** A full hash is shown by its first 7 characters; other revision texts as they are. */
export function shortenRevision(text: string): string {
  return /^[0-9a-fA-F]{40}$/.test(text) ? text.slice(0, 7) : text;
}

/** The target as the status bar and the file panel name it; empty for the working tree and the index. */
export function targetLabel(target: ReviewTarget): string {
  switch (target.kind) {
    case 'commit':
      return shortenRevision(target.hash);
    case 'range':
      return `${shortenRevision(target.from)}${target.threeDot ? '...' : '..'}${shortenRevision(target.to)}`;
    case 'worktree':
    case 'index':
      return '';
    case 'revisionToWorktree':
      return `${shortenRevision(target.revision)}..`;
  }
}

interface NamedRef {
  name: string;
  fullName: string;
  target: string;
}

const joinRefs = (refs: readonly NamedRef[], separator: string) => refs.map((ref) => `${ref.fullName}=${ref.target}`).join(separator);

/** What a revision text resolves through: the refs it names, the hash itself, or (for an expression) every ref. */
function revisionSignature(text: string, refs: readonly NamedRef[]): string {
  const named = refs.filter((ref) => ref.name === text || ref.fullName === text);
  if (named.length > 0) return joinRefs(named, ',');
  if (/^[0-9a-fA-F]{4,64}$/.test(text)) return text;
  return joinRefs(refs, '|');
}

/** Changes when a reference the target's texts resolve through moves. */
export function targetRefSignature(target: ReviewTarget, refs: readonly NamedRef[]): string {
  switch (target.kind) {
    case 'commit':
    case 'worktree':
      return '';
    case 'index':
      return revisionSignature('HEAD', refs);
    case 'range':
      return `${revisionSignature(target.from, refs)};${revisionSignature(target.to, refs)}`;
    case 'revisionToWorktree':
      return revisionSignature(target.revision, refs);
  }
}
