// The argument schema of every back-end command, keyed by command name. A
// command's arguments are checked against these before anything is sent, and
// the checked copy (undeclared keys dropped, trims and defaults applied) is
// what the back end receives.
import * as v from 'valibot';
import {
  AnnotationWrite,
  BlobAt,
  BranchToDelete,
  CommitRequest,
  DiffOptions,
  DiffTarget,
  HighlightRange,
  PatchSelection,
  PullRequest,
  PushRequest,
  RepoChanged,
  ScanOptions,
  StashPush,
  StatusOptions,
  SwitchTarget,
  WalkOptions,
  WalkScope,
  WorktreeAdd,
} from './argumentRecords';
import { MergeMode, PatchTarget, ResetMode, SequencerAction, Side } from './choices';
import {
  AnnotationRepo,
  AnnotationTarget,
  CommitHash,
  Count,
  GitExecutablePath,
  LineNumber,
  LocalBranchRef,
  LockReason,
  NonEmptyText,
  OpId,
  PageBudget,
  PathList,
  PathText,
  ProjectId,
  ProjectName,
  RefName,
  RelPath,
  RelPaths,
  RemoteUrl,
  RevList,
  RevisionText,
  TagMessage,
  WorktreePath,
} from './pieces';

const repo = PathText;
const opId = OpId;

export const argumentSchemas = {
  // system
  ping: v.object({ message: v.string() }),
  app_info: v.object({}),
  cancel_operation: v.object({ opId }),
  debug_emit_repo_changed: v.object({ payload: RepoChanged }),

  // repositories
  open_repository: v.object({ path: PathText, opId }),
  close_repository: v.object({ root: PathText }),
  list_refs: v.object({ repo, opId }),
  status: v.object({ repo, options: StatusOptions, opId }),
  merge_base: v.object({ repo, a: v.string(), b: v.string(), opId }),
  path_exists: v.object({ path: WorktreePath }),
  watch_repository: v.object({ root: PathText }),
  watch_folder: v.object({ roots: v.array(PathText) }),
  unwatch_folder: v.object({}),

  // comparison and cleanup
  compare: v.object({ repo, a: RevisionText, b: RevisionText, opId }),
  merge_preview: v.object({ repo, a: RevisionText, b: RevisionText, opId }),
  cleanup_candidates: v.object({ repo, opId }),
  delete_branches: v.object({
    repo,
    branches: v.pipe(v.array(BranchToDelete), v.minLength(1), v.maxLength(1000)),
    opId,
  }),

  // worktrees
  list_worktrees: v.object({ repo, opId }),
  worktree_add: v.object({ repo, request: WorktreeAdd, opId }),
  worktree_remove: v.object({ repo, path: WorktreePath, force: v.boolean(), opId }),
  worktree_prune: v.object({ repo, opId }),
  worktree_lock: v.object({ repo, path: WorktreePath, reason: LockReason, opId }),
  worktree_unlock: v.object({ repo, path: WorktreePath, opId }),

  // staging and commit
  stage_paths: v.object({ repo, paths: RelPaths, opId }),
  unstage_paths: v.object({ repo, paths: RelPaths, opId }),
  discard_paths: v.object({ repo, tracked: v.array(RelPath), untracked: v.array(RelPath), opId }),
  apply_selection: v.object({ repo, target: PatchTarget, selection: PatchSelection, opId }),
  commit: v.object({ repo, request: CommitRequest, opId }),
  commit_context: v.object({ repo, opId }),

  // branches and history operations
  branch_create: v.object({ repo, name: RefName, start: RevisionText, checkout: v.boolean(), track: v.boolean(), opId }),
  switch: v.object({ repo, target: SwitchTarget, opId }),
  branch_rename: v.object({ repo, from: RefName, to: RefName, opId }),
  branch_delete: v.object({ repo, name: RefName, force: v.boolean(), opId }),
  merge: v.object({ repo, rev: RevisionText, mode: MergeMode, opId }),
  rebase: v.object({ repo, onto: RevisionText, opId }),
  reset: v.object({ repo, rev: RevisionText, mode: ResetMode, opId }),
  move_head: v.object({ repo, from: CommitHash, to: CommitHash, branch: LocalBranchRef, opId }),
  cherry_pick: v.object({ repo, revs: RevList, opId }),
  revert: v.object({ repo, revs: RevList, opId }),
  tag_create: v.object({ repo, name: RefName, rev: RevisionText, message: TagMessage, opId }),
  tag_delete: v.object({ repo, name: RefName, opId }),
  set_upstream: v.object({ repo, branch: RefName, upstream: v.nullable(RefName), opId }),

  // operations in progress and conflicts
  operation_state: v.object({ repo, opId }),
  conflicts: v.object({ repo, opId }),
  mark_resolved: v.object({ repo, paths: RelPaths, opId }),
  operation_sides: v.object({ repo, opId }),
  take_side: v.object({ repo, paths: RelPaths, side: Side, opId }),
  restore_conflicts: v.object({ repo, paths: RelPaths, opId }),
  sequencer: v.object({ repo, action: SequencerAction, opId }),

  // remotes
  remotes: v.object({ repo, opId }),
  remote_add: v.object({ repo, name: RefName, url: RemoteUrl, opId }),
  remote_remove: v.object({ repo, name: RefName, opId }),
  fetch: v.object({ repo, remote: v.nullable(RefName), prune: v.boolean(), batch: v.boolean(), opId }),
  pull: v.object({ repo, request: PullRequest, batch: v.boolean(), opId }),
  push: v.object({ repo, request: PushRequest, batch: v.boolean(), opId }),

  // stash
  stash_push: v.object({ repo, request: StashPush, opId }),
  stash_apply: v.object({ repo, stash: CommitHash, opId }),
  stash_pop: v.object({ repo, stash: CommitHash, opId }),
  stash_drop: v.object({ repo, stash: CommitHash, opId }),

  // git executable
  detect_git: v.object({ opId }),
  set_git_executable: v.object({ path: GitExecutablePath, opId }),

  // commit walk
  count_commits: v.object({ repo, scope: WalkScope, opId }),
  walk_commits: v.object({ repo, scope: WalkScope, options: WalkOptions, maxPages: PageBudget, opId }),
  walk_continue: v.object({ walkId: v.string(), nextIndex: Count, maxPages: PageBudget, opId }),
  walk_skip: v.object({ walkId: v.string(), nextIndex: Count, maxPages: PageBudget, opId }),
  walk_pages: v.object({ walkId: v.string(), index: Count, maxPages: PageBudget, opId }),
  close_walk: v.object({ walkId: v.string() }),

  // diff and file review
  diff: v.object({ repo, target: DiffTarget, options: DiffOptions, opId }),
  diff_paths: v.object({
    repo,
    target: DiffTarget,
    paths: v.pipe(v.array(NonEmptyText), v.minLength(1), v.maxLength(200)),
    options: DiffOptions,
    opId,
  }),
  read_blob: v.object({ repo, at: BlobAt, path: NonEmptyText, opId }),
  highlight_file: v.object({ repo, at: BlobAt, path: NonEmptyText, ranges: v.nullable(v.array(HighlightRange)), opId }),
  file_symbols: v.object({ repo, at: BlobAt, path: NonEmptyText, opId }),
  list_annotations: v.object({ repo, target: NonEmptyText }),
  set_annotation: v.object({ repo: AnnotationRepo, target: AnnotationTarget, annotation: AnnotationWrite }),
  delete_annotation: v.object({ repo, target: NonEmptyText, annotation: AnnotationWrite }),

  // external programs
  open_external: v.object({
    templates: v.pipe(v.array(v.string()), v.minLength(1)),
    path: PathText,
    line: LineNumber,
  }),

  // repository index and projects
  list_repositories: v.object({}),
  record_repository_open: v.object({ path: PathText }),
  refresh_repository: v.object({ path: PathText, dirty: v.boolean(), opId }),
  projects: v.object({}),
  project_create: v.object({ name: ProjectName, paths: PathList }),
  project_create_folder: v.object({ folder: PathText }),
  project_for_path: v.object({ path: PathText, opId }),
  project_rename: v.object({ id: ProjectId, name: ProjectName }),
  project_set_members: v.object({ id: ProjectId, paths: PathList }),
  project_set_pinned: v.object({ id: ProjectId, pinned: v.boolean() }),
  project_record_open: v.object({ id: ProjectId, repository: v.nullable(PathText) }),
  project_delete: v.object({ id: ProjectId }),
  scan_folders: v.object({ folders: v.array(PathText), options: ScanOptions, opId }),
} as const;

export type CommandName = keyof typeof argumentSchemas;
export type CommandArgs<N extends CommandName> = v.InferInput<(typeof argumentSchemas)[N]>;

export const streamingCommands = [
  'diff',
  'walk_commits',
  'walk_continue',
  'walk_skip',
  'walk_pages',
  'fetch',
  'pull',
  'push',
  'scan_folders',
] as const satisfies readonly CommandName[];

export type StreamingCommandName = (typeof streamingCommands)[number];
// The bridge adds the operation id (and the channel) itself.
export type StreamArgs<N extends StreamingCommandName> = Omit<CommandArgs<N>, 'opId'>;

export function isCommandName(name: string): name is CommandName {
  return Object.prototype.hasOwnProperty.call(argumentSchemas, name);
}
