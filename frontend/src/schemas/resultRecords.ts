// Answers and stream instalments of the commands the front end calls. A nullable
// field must still be present; only `bare` of a worktree may be left out.
import * as v from 'valibot';
import {
  AnnotationKind,
  ChangeKind,
  CleanupReason,
  ComparisonRelation,
  ConflictKind,
  DeleteReason,
  LineKind,
  OperationKind,
  OtherOperation,
  OutcomeKind,
  PreviewKind,
  RefKind,
  SymbolKind,
  TokenClass,
} from './choices';
import { Count, Integer } from './pieces';

const text = v.string();
const textOrNull = v.nullable(v.string());
const countOrNull = v.nullable(Count);
const numberOrNull = v.nullable(v.number());

export const OpenedRepository = v.object({
  root: text,
  commonDir: text,
  currentBranch: textOrNull,
  detached: v.boolean(),
  isLinkedWorktree: v.boolean(),
});
export type OpenedRepository = v.InferOutput<typeof OpenedRepository>;

export const Ref = v.object({
  name: text,
  fullName: text,
  kind: RefKind,
  target: text,
  isCurrent: v.boolean(),
  upstream: textOrNull,
  ahead: countOrNull,
  behind: countOrNull,
  worktree: textOrNull,
  message: textOrNull,
  committedAt: v.nullable(Integer),
});
export type Ref = v.InferOutput<typeof Ref>;

export const Signature = v.object({ name: text, email: text, time: Integer, offsetMinutes: Integer });

export const CommitRow = v.object({
  hash: text,
  parents: v.array(text),
  author: Signature,
  committer: Signature,
  subject: text,
  body: text,
  refs: v.array(text),
  lane: Count,
  edges: v.array(v.object({ fromLane: Count, toLane: Count, parent: text })),
  overflow: Count,
});
export type CommitRow = v.InferOutput<typeof CommitRow>;

export const WalkPage = v.object({ walkId: text, index: Count, commits: v.array(CommitRow), done: v.boolean() });
export type WalkPage = v.InferOutput<typeof WalkPage>;

/** An instalment of walk_skip: what it holds apart from its rows. */
export const SkippedPage = v.object({
  walkId: text,
  index: Count,
  count: Count,
  marked: v.array(v.object({ at: Count, row: CommitRow })),
  authors: v.array(v.object({ name: text, email: text, count: Count })),
  last: v.nullable(CommitRow),
  done: v.boolean(),
});
export type SkippedPage = v.InferOutput<typeof SkippedPage>;

export const CommitCount = v.object({ count: Count, capped: v.boolean() });

const Endpoint = v.object({ rev: text, hash: text });
export const Comparison = v.object({
  a: Endpoint,
  b: Endpoint,
  base: v.object({ hash: text, time: v.number() }),
  onlyInA: Count,
  onlyInB: Count,
  relation: ComparisonRelation,
});
export type Comparison = v.InferOutput<typeof Comparison>;

export const MergePreview = v.object({ kind: PreviewKind, conflicts: v.array(text) });

export const DiffLine = v.object({
  kind: LineKind,
  oldNumber: countOrNull,
  newNumber: countOrNull,
  text,
  spans: v.array(v.object({ start: Count, end: Count })),
  noNewline: v.boolean(),
});

export const DiffHunk = v.object({
  oldStart: Count,
  oldLines: Count,
  newStart: Count,
  newLines: Count,
  header: text,
  lines: v.array(DiffLine),
});
type DiffHunkRecord = v.InferOutput<typeof DiffHunk>;

// The lines of the hunks are most of a diff instalment: 20,000 changed files bring
// hundreds of thousands of them. A schema walk builds a checked copy of each
// and costs more than parsing their JSON, so they are checked in place by hand
// against the same records as `DiffHunk` (which types them); a fault is
// reported by its path, like a schema issue.
const isCount = (value: unknown) => typeof value === 'number' && Number.isInteger(value) && value >= 0;
const isCountOrNull = (value: unknown) => value === null || isCount(value);
const lineKinds: ReadonlySet<unknown> = new Set(LineKind.options);
const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

/** Where a list departs from its records ("" for the list itself, ".3" and the record's own place), or null. */
function listFault(items: unknown, itemFault: (item: unknown) => string | null): string | null {
  if (!Array.isArray(items)) return '';
  for (let at = 0; at < items.length; at++) {
    const fault = itemFault(items[at]);
    if (fault !== null) return `.${at}${fault}`;
  }
  return null;
}

const spanFault = (span: unknown) => (isRecord(span) && isCount(span.start) && isCount(span.end) ? null : '');
const spansFault = (spans: unknown) => listFault(spans, spanFault);

function lineFault(line: unknown): string | null {
  if (!isRecord(line)) return '';
  if (!lineKinds.has(line.kind)) return '.kind';
  if (!isCountOrNull(line.oldNumber)) return '.oldNumber';
  if (!isCountOrNull(line.newNumber)) return '.newNumber';
  if (typeof line.text !== 'string') return '.text';
  const spans = spansFault(line.spans);
  if (spans !== null) return `.spans${spans}`;
  if (typeof line.noNewline !== 'boolean') return '.noNewline';
  return null;
}

function hunkFault(hunk: unknown): string | null {
  if (!isRecord(hunk)) return '';
  for (const key of ['oldStart', 'oldLines', 'newStart', 'newLines'] as const) if (!isCount(hunk[key])) return `.${key}`;
  if (typeof hunk.header !== 'string') return '.header';
  const lines = listFault(hunk.lines, lineFault);
  return lines === null ? null : `.lines${lines}`;
}

/** Where a list of hunks departs from `DiffHunk` ("" for the list itself, ".0.lines.2.kind"), or null. */
export function hunksFault(hunks: unknown): string | null {
  return listFault(hunks, hunkFault);
}

const DiffHunks = v.custom<DiffHunkRecord[]>(
  (hunks) => hunksFault(hunks) === null,
  (issue) => `Invalid hunk record at hunks${hunksFault(issue.input) ?? ''}`,
);

// A repository's references answer as one list of tens of thousands on a
// long-lived project (every tag it ever made); a schema walk copying each record
// took longer than parsing their JSON, so the list is checked in place by hand
// against `Ref` (which types it), as the hunks are.
const refKinds: ReadonlySet<unknown> = new Set(RefKind.options);
const isTextOrNull = (value: unknown) => value === null || typeof value === 'string';

function refFault(ref: unknown): string | null {
  if (!isRecord(ref)) return '';
  if (typeof ref.name !== 'string') return '.name';
  if (typeof ref.fullName !== 'string') return '.fullName';
  if (!refKinds.has(ref.kind)) return '.kind';
  if (typeof ref.target !== 'string') return '.target';
  if (typeof ref.isCurrent !== 'boolean') return '.isCurrent';
  if (!isTextOrNull(ref.upstream)) return '.upstream';
  if (!isCountOrNull(ref.ahead)) return '.ahead';
  if (!isCountOrNull(ref.behind)) return '.behind';
  if (!isTextOrNull(ref.worktree)) return '.worktree';
  if (!isTextOrNull(ref.message)) return '.message';
  if (ref.committedAt !== null && !Number.isInteger(ref.committedAt)) return '.committedAt';
  return null;
}

/** Where a list of refs departs from `Ref` ("" for the list itself, ".3.kind"), or null. */
export function refsFault(refs: unknown): string | null {
  if (!Array.isArray(refs)) return '';
  for (let at = 0; at < refs.length; at++) {
    const fault = refFault(refs[at]);
    if (fault !== null) return `.${at}${fault}`;
  }
  return null;
}

export const RefList = v.custom<Ref[]>(
  (refs) => refsFault(refs) === null,
  (issue) => `Invalid ref record at refs${refsFault(issue.input) ?? ''}`,
);

export const FileDiff = v.object({
  status: ChangeKind,
  path: text,
  oldPath: textOrNull,
  similarity: countOrNull,
  additions: Count,
  deletions: Count,
  hunks: DiffHunks,
  isBinary: v.boolean(),
  isLarge: v.boolean(),
  isGenerated: v.boolean(),
  isTest: v.boolean(),
  isLossy: v.boolean(),
  oldId: textOrNull,
  newId: textOrNull,
});
export type FileDiff = v.InferOutput<typeof FileDiff>;

// A range of thousands of files comes as a burst of instalments that the page
// takes back to back without drawing between them; a schema walk copying each
// file made most of that burst, so the files are checked in place by hand
// against `FileDiff` (which types them), as their hunks are.
const changeKinds: ReadonlySet<unknown> = new Set(ChangeKind.options);
const fileFlags = ['isBinary', 'isLarge', 'isGenerated', 'isTest', 'isLossy'] as const;

function fileFault(file: unknown): string | null {
  if (!isRecord(file)) return '';
  if (!changeKinds.has(file.status)) return '.status';
  if (typeof file.path !== 'string') return '.path';
  if (!isTextOrNull(file.oldPath)) return '.oldPath';
  if (!isCountOrNull(file.similarity)) return '.similarity';
  if (!isCount(file.additions)) return '.additions';
  if (!isCount(file.deletions)) return '.deletions';
  const hunks = hunksFault(file.hunks);
  if (hunks !== null) return `.hunks${hunks}`;
  for (const flag of fileFlags) if (typeof file[flag] !== 'boolean') return `.${flag}`;
  if (!isTextOrNull(file.oldId)) return '.oldId';
  if (!isTextOrNull(file.newId)) return '.newId';
  return null;
}

/** Where a list of files departs from `FileDiff` ("" for the list itself, ".3.hunks.0.header"), or null. */
export function filesFault(files: unknown): string | null {
  return listFault(files, fileFault);
}

const FileDiffList = v.custom<FileDiff[]>(
  (files) => filesFault(files) === null,
  (issue) => `Invalid file record at files${filesFault(issue.input) ?? ''}`,
);

export const DiffFiles = v.object({ files: FileDiffList, additions: Count, deletions: Count });
export const DiffPage = v.object({ additions: Count, deletions: Count, totalFiles: Count, files: FileDiffList });
export type DiffPage = v.InferOutput<typeof DiffPage>;

export const BlobContent = v.object({
  size: Count,
  isBinary: v.boolean(),
  text: v.optional(text),
  bytes: v.optional(text),
});

export const HighlightToken = v.object({ start: Count, end: Count, class: TokenClass });
type HighlightTokenRecord = v.InferOutput<typeof HighlightToken>;

// A long file's colours are hundreds of thousands of tokens: checked in place
// by hand like the lines of hunks, against the same record as `HighlightToken`.
const tokenClasses: ReadonlySet<unknown> = new Set(TokenClass.options);

/** Where the token lines depart from `HighlightToken[][]` ("" for the list itself, ".3.0.class"), or null. */
export function tokenLinesFault(lines: unknown): string | null {
  if (!Array.isArray(lines)) return '';
  for (let at = 0; at < lines.length; at++) {
    const tokens: unknown = lines[at];
    if (!Array.isArray(tokens)) return `.${at}`;
    for (let index = 0; index < tokens.length; index++) {
      const token: unknown = tokens[index];
      if (!isRecord(token)) return `.${at}.${index}`;
      if (!isCount(token.start)) return `.${at}.${index}.start`;
      if (!isCount(token.end)) return `.${at}.${index}.end`;
      if (!tokenClasses.has(token.class)) return `.${at}.${index}.class`;
    }
  }
  return null;
}

export const HighlightResult = v.object({
  syntax: textOrNull,
  lines: v.custom<HighlightTokenRecord[][]>(
    (lines) => tokenLinesFault(lines) === null,
    (issue) => `Invalid token at lines${tokenLinesFault(issue.input) ?? ''}`,
  ),
  complete: v.boolean(),
});

export const Symbol = v.object({ kind: SymbolKind, name: text, startLine: Count, endLine: Count });

export const Annotation = v.object({ path: text, hunk: text, kind: AnnotationKind, value: text, updatedAt: Integer });

export const Worktree = v.object({
  path: text,
  name: textOrNull,
  head: textOrNull,
  branch: textOrNull,
  detached: v.boolean(),
  isMain: v.boolean(),
  locked: v.boolean(),
  lockReason: textOrNull,
  prunable: v.boolean(),
  bare: v.optional(v.boolean(), false),
});
export type Worktree = v.InferOutput<typeof Worktree>;

export const GitInfo = v.object({ path: text, version: text });
export const CommitResult = v.object({ hash: text });

export const CommitContext = v.object({
  author: text,
  template: textOrNull,
  head: textOrNull,
  headMessage: textOrNull,
  unborn: v.boolean(),
  headParents: v.array(text),
  operation: OperationKind,
  otherOperation: v.nullable(OtherOperation),
  preparedMessage: textOrNull,
});

export const Conflict = v.object({ path: text, kind: ConflictKind });
// `warning`: git's warning lines, present only when git warned (an abort that did not rewind a moved HEAD).
export const OperationOutcome = v.object({ kind: OutcomeKind, hash: textOrNull, conflicts: v.array(Conflict), warning: v.optional(text) });
export type OperationOutcome = v.InferOutput<typeof OperationOutcome>;

export const SideLabel = v.variant('kind', [
  v.object({ kind: v.literal('ref'), name: text }),
  v.object({ kind: v.literal('commit'), hash: text, subject: text }),
  v.object({ kind: v.literal('before'), hash: text, subject: text }),
]);
export const OperationSides = v.object({ ours: SideLabel, theirs: SideLabel });

export const CleanupCandidate = v.object({
  name: text,
  tip: text,
  reason: CleanupReason,
  remote: textOrNull,
  worktree: textOrNull,
});
export type CleanupCandidate = v.InferOutput<typeof CleanupCandidate>;
export const CleanupCandidates = v.object({ main: textOrNull, candidates: v.array(CleanupCandidate) });

export const DeleteOutcome = v.object({
  name: text,
  deleted: v.boolean(),
  reason: v.nullable(DeleteReason),
  message: textOrNull,
  worktreeRemoved: v.boolean(),
});
export type DeleteOutcome = v.InferOutput<typeof DeleteOutcome>;

export const RemoteInfo = v.object({ name: text, fetchUrl: text, pushUrl: text, fetchedAt: numberOrNull });

export const SyncPage = v.variant('kind', [
  v.object({ kind: v.literal('progress'), line: text }),
  v.object({ kind: v.literal('result'), summary: v.array(text) }),
  v.object({ kind: v.literal('outcome'), outcome: OperationOutcome }),
]);
export type SyncPage = v.InferOutput<typeof SyncPage>;

export const RepoSummary = v.object({
  currentBranch: textOrNull,
  detached: v.boolean(),
  upstream: v.nullable(v.object({ name: text, remote: text, branch: text, pushRemote: text })),
  ahead: countOrNull,
  behind: countOrNull,
  operation: v.nullable(OperationKind),
  fetchedAt: numberOrNull,
  lastCommitAt: numberOrNull,
  lastCommitSubject: textOrNull,
  dirty: v.nullable(v.boolean()),
});

export const RepoEntry = v.object({
  path: text,
  name: text,
  kind: v.picklist(['main', 'worktree']),
  parentPath: textOrNull,
  scanRoot: textOrNull,
  summary: RepoSummary,
  pinned: v.boolean(),
  lastOpenedAt: numberOrNull,
  refreshedAt: numberOrNull,
  missing: v.boolean(),
});
export type RepoEntry = v.InferOutput<typeof RepoEntry>;

export const ProjectMember = v.object({ path: text, origin: v.picklist(['folder', 'hand']) });

export const Project = v.object({
  id: Integer,
  name: text,
  kind: v.picklist(['folder', 'list']),
  folder: textOrNull,
  members: v.array(ProjectMember),
  pinned: v.boolean(),
  openedAt: numberOrNull,
  lastRepository: textOrNull,
  createdAt: v.number(),
  updatedAt: v.number(),
});
export type Project = v.InferOutput<typeof Project>;

export const MembersUpdate = v.object({ project: Project, removed: v.array(text) });
export const ProjectForPath = v.object({ project: Project, repository: text });

export const ScanEvent = v.variant('kind', [
  v.object({ kind: v.literal('folder-started'), folder: text }),
  v.object({ kind: v.literal('progress'), folder: text, scanned: Count, found: Count }),
  v.object({ kind: v.literal('found'), entry: RepoEntry }),
  v.object({ kind: v.literal('updated'), entry: RepoEntry }),
  v.object({ kind: v.literal('folder-done'), folder: text, found: Count, missing: v.array(text) }),
  v.object({ kind: v.literal('folder-error'), folder: text, reason: text }),
]);
export type ScanEvent = v.InferOutput<typeof ScanEvent>;
