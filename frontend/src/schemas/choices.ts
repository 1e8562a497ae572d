// Enumerated wire values, in the order the back end documents them.
import * as v from 'valibot';

export const ChangeKind = v.picklist(['added', 'modified', 'deleted', 'renamed', 'copied', 'type-changed', 'unmerged']);
export const LineKind = v.picklist(['context', 'added', 'removed']);
export const PatchTarget = v.picklist(['stage', 'unstage', 'discard']);
export const MergeMode = v.picklist(['default', 'ff-only', 'no-ff']);
export const ResetMode = v.picklist(['soft', 'mixed', 'hard']);
export const SequencerAction = v.picklist(['continue', 'skip', 'abort']);
export const Side = v.picklist(['ours', 'theirs']);
export const OperationKind = v.picklist(['none', 'merge', 'rebase', 'cherry-pick', 'revert']);
export const OutcomeKind = v.picklist(['fast-forward', 'merged', 'done', 'up-to-date', 'conflicts']);
export const ConflictKind = v.picklist([
  'both-modified',
  'both-added',
  'both-deleted',
  'deleted-by-us',
  'deleted-by-them',
  'added-by-us',
  'added-by-them',
]);
export const RefKind = v.picklist(['local-branch', 'remote-branch', 'tag', 'stash', 'head']);
export const WalkOrder = v.picklist(['date-topo', 'lazy']);
export const AnnotationKind = v.picklist(['reviewed', 'note']);
export const TokenClass = v.picklist(['plain', 'comment', 'string', 'keyword', 'number', 'type', 'function', 'punctuation']);
export const SymbolKind = v.picklist([
  'function',
  'method',
  'class',
  'struct',
  'enum',
  'interface',
  'trait',
  'type',
  'module',
  'impl',
  'property',
  'constructor',
]);
export const CleanupReason = v.picklist(['merged', 'no-commits', 'gone-applied', 'gone', 'gone-unchecked']);
export const DeleteReason = v.picklist(['moved', 'missing', 'worktree-moved', 'worktree', 'failed', 'stopped']);
export const ComparisonRelation = v.picklist(['same', 'fast-forward', 'up-to-date', 'diverged']);
export const PreviewKind = v.picklist(['fast-forward', 'up-to-date', 'clean', 'conflicts']);
export const ChangedKind = v.picklist(['refs', 'status', 'worktrees', 'index']);
export const OtherOperation = v.picklist(['bisect', 'am', 'sequence']);
