// Records nested inside command arguments.
import * as v from 'valibot';
import { AnnotationKind, ChangeKind, ChangedKind, LineKind, WalkOrder } from './choices';
import {
  CommitMessage,
  Count,
  FsPath,
  NonEmptyText,
  RefName,
  RelPath,
  RevisionText,
  StashMessage,
  CommitHash,
  WorktreePath,
} from './pieces';

export const StatusOptions = v.object({
  includeIgnored: v.boolean(),
  includeUntracked: v.boolean(),
  renames: v.boolean(),
});

export const WorkingTreeBase = v.union([v.picklist(['head', 'index']), v.object({ revision: v.object({ rev: v.string() }) })]);

export const DiffTarget = v.variant('kind', [
  v.object({ kind: v.literal('commit'), hash: v.string() }),
  v.object({ kind: v.literal('commits'), from: v.string(), to: v.string() }),
  v.object({ kind: v.literal('range'), from: v.string(), to: v.string(), threeDot: v.boolean() }),
  v.object({ kind: v.literal('working-tree'), base: WorkingTreeBase }),
  v.object({ kind: v.literal('index') }),
]);

export const DiffOptions = v.object({
  renames: v.boolean(),
  similarity: v.pipe(v.number(), v.integer(), v.minValue(0), v.maxValue(100)),
  context: v.pipe(v.number(), v.integer(), v.minValue(0), v.maxValue(1000)),
  intraLine: v.boolean(),
  ignoreWhitespace: v.optional(v.boolean(), false),
  /** False: the files come with their counts but without hunks (a long list first, hunks by path). */
  hunks: v.optional(v.boolean()),
});

export const BlobAt = v.variant('kind', [
  v.object({ kind: v.literal('working-tree') }),
  v.object({ kind: v.literal('revision'), rev: v.string() }),
  v.object({ kind: v.literal('index') }),
  v.object({ kind: v.literal('merge-base'), a: v.string(), b: v.string() }),
]);

// Names the back end resolves itself; the byte bound keeps one name within git's limits.
const WalkRefName = v.pipe(
  v.string(),
  v.maxBytes(1024),
  v.check((name) => name === 'HEAD' || name.startsWith('refs/')),
  v.check((name) => !/[\u0000-\u001f\u007f]/.test(name)),
);

export const WalkScope = v.variant('kind', [
  v.object({ kind: v.literal('all') }),
  v.object({ kind: v.literal('local') }),
  v.object({ kind: v.literal('ref'), name: v.string() }),
  v.object({ kind: v.literal('refs'), names: v.pipe(v.array(WalkRefName), v.maxLength(2000)) }),
  v.object({ kind: v.literal('range'), exclude: v.string(), include: v.string() }),
]);

const FilterText = v.pipe(v.string(), v.maxLength(200));

export const WalkFilter = v.object({
  text: v.optional(FilterText),
  author: v.optional(FilterText),
  since: v.optional(v.number()),
  until: v.optional(v.number()),
  paths: v.optional(v.pipe(v.array(v.pipe(v.string(), v.minLength(1))), v.maxLength(20))),
});

export const WalkOptions = v.object({
  pageSize: v.pipe(v.number(), v.integer(), v.minValue(1), v.maxValue(500)),
  order: WalkOrder,
  filter: v.optional(WalkFilter),
});

const PatchLine = v.object({
  kind: LineKind,
  text: v.string(),
  noNewline: v.boolean(),
  selected: v.boolean(),
});

const PatchHunk = v.object({
  oldStart: Count,
  oldLines: Count,
  newStart: Count,
  newLines: Count,
  lines: v.array(PatchLine),
});

export const PatchSelection = v.pipe(
  v.object({
    path: v.string(),
    status: ChangeKind,
    lossy: v.boolean(),
    hunks: v.array(PatchHunk),
  }),
  v.check(
    (selection) => selection.hunks.some((hunk) => hunk.lines.some((line) => line.selected && line.kind !== 'context')),
    'no selected line',
  ),
);

export const CommitRequest = v.object({
  message: CommitMessage,
  amend: v.boolean(),
  signoff: v.boolean(),
});

export const SwitchTarget = v.variant('kind', [
  v.object({ kind: v.literal('branch'), name: RefName }),
  v.object({ kind: v.literal('detached'), rev: RevisionText }),
]);

export const WorktreeBranch = v.variant('kind', [
  v.object({ kind: v.literal('new'), name: RevisionText, start: RevisionText, track: v.optional(v.boolean()) }),
  v.object({ kind: v.literal('existing'), name: RevisionText }),
  v.object({ kind: v.literal('detached'), rev: RevisionText }),
]);

export const WorktreeAdd = v.object({
  path: WorktreePath,
  branch: WorktreeBranch,
});

export const PullRequest = v.pipe(
  v.object({
    remote: v.nullable(RefName),
    branch: v.nullable(RefName),
    rebase: v.boolean(),
    ffOnly: v.boolean(),
  }),
  v.check((request) => !(request.rebase && request.ffOnly), 'a rebase and a fast-forward only'),
);

export const PushRequest = v.object({
  remote: v.nullable(RefName),
  branch: v.nullable(RefName),
  tag: v.nullable(RefName),
  delete: v.boolean(),
  setUpstream: v.boolean(),
  forceWithLease: v.boolean(),
});

export const StashPush = v.object({
  message: StashMessage,
  includeUntracked: v.boolean(),
  paths: v.array(RelPath),
});

export const BranchToDelete = v.object({
  name: RefName,
  tip: CommitHash,
  worktree: v.nullable(FsPath),
});

export const AnnotationWrite = v.object({
  path: NonEmptyText,
  hunk: v.optional(v.string(), ''),
  kind: AnnotationKind,
  value: v.optional(v.pipe(v.string(), v.maxLength(10_000)), ''),
});

const LineIndex = v.pipe(Count, v.minValue(1));

export const HighlightRange = v.object({
  start: LineIndex,
  end: LineIndex,
});

export const ScanOptions = v.object({
  skip: v.array(v.string()),
  maxDepth: v.pipe(v.number(), v.integer(), v.minValue(0), v.maxValue(32)),
});

// The payload of the back end's repo:changed event; the last two keys may be left out.
export const RepoChanged = v.object({
  repo: v.string(),
  kinds: v.array(ChangedKind),
  paths: v.array(v.string()),
  indexPaths: v.optional(v.nullable(v.array(v.string())), null),
  conflictsChanged: v.optional(v.boolean(), false),
});
export type RepoChanged = v.InferOutput<typeof RepoChanged>;
