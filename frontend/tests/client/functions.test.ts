import { beforeEach, describe, expect, it } from 'vitest';
import * as client from '../../src/client';
import { installFakeShell, type FakeShell } from '../support/fakeShell';

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
});

const repo = '/r';
const hash = 'a'.repeat(40);
const outcome = { kind: 'done', hash: null, conflicts: [] };
const gitInfo = { path: '/usr/bin/git', version: '2.39.5' };
const project = {
  id: 1,
  name: 'p',
  kind: 'list',
  folder: null,
  members: [],
  pinned: false,
  openedAt: null,
  lastRepository: null,
  createdAt: 1,
  updatedAt: 1,
};
const entry = {
  path: repo,
  name: 'r',
  kind: 'main',
  parentPath: null,
  scanRoot: null,
  summary: {
    currentBranch: null,
    detached: false,
    upstream: null,
    ahead: null,
    behind: null,
    operation: null,
    fetchedAt: null,
    lastCommitAt: null,
    lastCommitSubject: null,
    dirty: null,
  },
  pinned: false,
  lastOpenedAt: null,
  refreshedAt: null,
  missing: false,
};
const worktree = {
  path: '/w',
  name: null,
  head: null,
  branch: null,
  detached: true,
  isMain: false,
  locked: false,
  lockReason: null,
  prunable: false,
};
const commitContext = {
  author: 'A <a@b>',
  template: null,
  head: null,
  headMessage: null,
  unborn: true,
  headParents: [],
  operation: 'none',
  otherOperation: null,
  preparedMessage: null,
};
const comparison = {
  a: { rev: 'a', hash },
  b: { rev: 'b', hash },
  base: { hash, time: 0 },
  onlyInA: 0,
  onlyInB: 0,
  relation: 'same',
};
const selection: Parameters<typeof client.applySelection>[2] = {
  path: 'f',
  status: 'modified',
  lossy: false,
  hunks: [{ oldStart: 1, oldLines: 0, newStart: 1, newLines: 1, lines: [{ kind: 'added', text: 'x', noNewline: false, selected: true }] }],
};
const at = { kind: 'working-tree' } as const;
const note = { path: 'f', kind: 'note' } as const;

type Call = () => Promise<unknown>;
// [command, prefix (null: takes no id), the call, the answer the fake gives]
const typed: [string, string | null, Call, unknown][] = [
  ['app_info', null, () => client.appInfo(), { version: '1', logFile: null, logDir: null }],
  ['cancel_operation', null, () => client.cancelOperation('x-1'), true],
  [
    'open_repository',
    'open',
    () => client.openRepository(repo),
    { root: repo, commonDir: '/r/.git', currentBranch: null, detached: false, isLinkedWorktree: false },
  ],
  ['close_repository', null, () => client.closeRepository(repo), true],
  ['list_refs', 'refs', () => client.listRefs(repo), []],
  ['compare', 'compare', () => client.compare(repo, 'a', 'b'), comparison],
  ['merge_preview', 'preview', () => client.mergePreview(repo, 'a', 'b'), { kind: 'clean', conflicts: [] }],
  ['count_commits', 'count', () => client.countCommits(repo, { kind: 'all' }), { count: 1, capped: false }],
  ['stage_paths', 'stage', () => client.stagePaths(repo, ['f']), null],
  ['unstage_paths', 'unstage', () => client.unstagePaths(repo, ['f']), null],
  ['discard_paths', 'discard', () => client.discardPaths(repo, ['f'], []), null],
  ['apply_selection', 'apply-selection', () => client.applySelection(repo, 'stage', selection), null],
  ['commit', 'commit', () => client.commit(repo, { message: 's', amend: false, signoff: false }), { hash }],
  ['commit_context', 'commit-context', () => client.commitContext(repo), commitContext],
  ['branch_create', 'branch-create', () => client.branchCreate(repo, 'x', 'HEAD', false), null],
  ['switch', 'switch', () => client.switchTo(repo, { kind: 'branch', name: 'x' }), null],
  ['branch_rename', 'rename', () => client.branchRename(repo, 'a', 'b'), null],
  ['branch_delete', 'branch-delete', () => client.branchDelete(repo, 'a', false), null],
  ['merge', 'merge', () => client.merge(repo, 'x', 'default'), outcome],
  ['rebase', 'rebase', () => client.rebase(repo, 'x'), outcome],
  ['reset', 'reset', () => client.reset(repo, 'x', 'soft'), null],
  ['move_head', 'move-head', () => client.moveHead(repo, hash, hash, null), null],
  ['cherry_pick', 'cherry-pick', () => client.cherryPick(repo, ['x']), outcome],
  ['revert', 'revert', () => client.revert(repo, ['x']), outcome],
  ['tag_create', 'tag-create', () => client.tagCreate(repo, 'v1', 'HEAD', null), null],
  ['tag_delete', 'tag-delete', () => client.tagDelete(repo, 'v1'), hash],
  ['set_upstream', 'upstream', () => client.setUpstream(repo, 'x', null), null],
  ['operation_state', 'operation', () => client.operationState(repo), 'none'],
  ['conflicts', 'conflicts', () => client.conflicts(repo), []],
  ['mark_resolved', 'resolved', () => client.markResolved(repo, ['f']), null],
  ['operation_sides', 'sides', () => client.operationSides(repo), null],
  ['take_side', 'take-side', () => client.takeSide(repo, ['f'], 'ours'), null],
  ['restore_conflicts', 'restore-conflicts', () => client.restoreConflicts(repo, ['f']), null],
  ['cleanup_candidates', 'cleanup', () => client.cleanupCandidates(repo), { main: null, candidates: [] }],
  ['delete_branches', 'delete-branches', () => client.deleteBranches(repo, [{ name: 'x', tip: hash, worktree: null }]), []],
  ['sequencer', 'sequencer', () => client.sequencer(repo, 'abort'), outcome],
  ['remotes', 'remotes', () => client.remotes(repo), []],
  ['remote_add', 'remote-add', () => client.remoteAdd(repo, 'o', 'u'), null],
  ['remote_remove', 'remote-remove', () => client.remoteRemove(repo, 'o'), null],
  ['stash_push', 'stash-push', () => client.stashPush(repo, { message: null, includeUntracked: false, paths: [] }), true],
  ['stash_apply', 'stash-apply', () => client.stashApply(repo, hash), outcome],
  ['stash_pop', 'stash-pop', () => client.stashPop(repo, hash), outcome],
  ['stash_drop', 'stash-drop', () => client.stashDrop(repo, hash), null],
  ['list_worktrees', 'worktrees', () => client.listWorktrees(repo), [worktree]],
  ['worktree_add', 'worktree-add', () => client.worktreeAdd(repo, { path: '/w', branch: { kind: 'detached', rev: 'HEAD' } }), worktree],
  ['worktree_remove', 'worktree-remove', () => client.worktreeRemove(repo, '/w', false), null],
  ['worktree_prune', 'worktree-prune', () => client.worktreePrune(repo), []],
  ['worktree_lock', 'worktree-lock', () => client.worktreeLock(repo, '/w', null), null],
  ['worktree_unlock', 'worktree-unlock', () => client.worktreeUnlock(repo, '/w'), null],
  ['path_exists', null, () => client.pathExists('/w'), false],
  ['detect_git', 'detect-git', () => client.detectGit(), gitInfo],
  ['set_git_executable', 'git-executable', () => client.setGitExecutable(''), gitInfo],
  ['close_walk', null, () => client.closeWalk('w1'), true],
  ['diff_paths', 'diff-paths', () => client.diffPaths(repo, { kind: 'index' }, ['f']), null],
  ['read_blob', 'blob', () => client.readBlob(repo, at, 'f'), { size: 0, isBinary: false }],
  ['highlight_file', 'hl', () => client.highlightFile(repo, at, 'f'), { syntax: null, lines: [], complete: true }],
  ['file_symbols', 'sym', () => client.fileSymbols(repo, at, 'f'), []],
  ['list_annotations', null, () => client.listAnnotations(repo, 't'), []],
  ['set_annotation', null, () => client.setAnnotation(repo, 't', note), null],
  ['delete_annotation', null, () => client.deleteAnnotation(repo, 't', note), true],
  ['open_external', null, () => client.openExternal(['code {path}'], '/f'), ['code /f']],
  ['watch_repository', null, () => client.watchRepository(repo), null],
  ['watch_folder', null, () => client.watchFolder([repo]), []],
  ['unwatch_folder', null, () => client.unwatchFolder(), null],
  ['list_repositories', null, () => client.listRepositories(), [entry]],
  ['refresh_repository', 'refresh', () => client.refreshRepository(repo, true), entry],
  ['projects', null, () => client.projects(), [project]],
  ['project_create', null, () => client.projectCreate('p', []), project],
  ['project_create_folder', null, () => client.projectCreateFolder('/f'), project],
  ['project_for_path', 'project-for-path', () => client.projectForPath(repo), { project, repository: repo }],
  ['project_rename', null, () => client.projectRename(1, 'q'), null],
  ['project_set_members', null, () => client.projectSetMembers(1, []), { project, removed: [] }],
  ['project_set_pinned', null, () => client.projectSetPinned(1, true), true],
  ['project_record_open', null, () => client.projectRecordOpen(1, null), true],
  ['project_delete', null, () => client.projectDelete(1), null],
];

type Stream = () => client.StreamHandle;
const noPage = () => undefined;
const streamed: [string, Stream][] = [
  ['fetch', () => client.fetch(repo, null, true, noPage)],
  ['pull', () => client.pull(repo, { remote: null, branch: null, rebase: false, ffOnly: true }, noPage)],
  [
    'push',
    () => client.push(repo, { remote: null, branch: null, tag: null, delete: false, setUpstream: false, forceWithLease: false }, noPage),
  ],
  ['walk_commits', () => client.walkCommits(repo, { kind: 'all' }, noPage)],
  ['walk_continue', () => client.walkContinue('w1', 3, noPage)],
  ['walk_skip', () => client.walkSkip('w1', 3, noPage)],
  ['walk_pages', () => client.walkPages('w1', 3, noPage, 2)],
  ['diff', () => client.diff(repo, { kind: 'index' }, noPage)],
  ['scan_folders', () => client.scanFolders(['/f'], noPage)],
];

describe('client functions', () => {
  it('cover the 84 commands the page calls', () => {
    const covered = new Set([...typed.map(([name]) => name), ...streamed.map(([name]) => name)]);
    expect(covered.size).toBe(84);
  });

  it.each(typed)('%s sends an id of prefix %s and checks its answer', async (name, prefix, call, answer) => {
    shell.on(name, () => answer);
    await expect(call()).resolves.toBeDefined();
    const [sent] = shell.callsOf(name);
    if (name === 'cancel_operation') expect(sent).toEqual({ opId: 'x-1' });
    else if (prefix === null) expect(sent).not.toHaveProperty('opId');
    else expect(sent!.opId).toMatch(new RegExp(`^${prefix}-[0-9a-z]+-\\d+$`));
  });

  it.each(streamed)('%s streams under an id that begins with its name', async (name, call) => {
    shell.on(name, () => null);
    const handle = call();
    expect(handle.opId.startsWith(`${name}-`)).toBe(true);
    expect(shell.callsOf(name)[0]!.opId).toBe(handle.opId);
    shell.channelOf(name).send({ kind: 'done' });
    await expect(handle.done).resolves.toBeUndefined();
  });

  it('send a caller-made id unchanged', async () => {
    shell.on('list_refs', () => []);
    await client.listRefs(repo, 'mine-1');
    expect(shell.callsOf('list_refs')[0]!.opId).toBe('mine-1');
    shell.on('fetch', () => null);
    expect(client.fetch(repo, 'origin', false, noPage, 'net-7', true).opId).toBe('net-7');
    expect(shell.callsOf('fetch')[0]).toMatchObject({ remote: 'origin', prune: false, batch: true, opId: 'net-7' });
  });

  it('fill in the documented defaults', async () => {
    for (const name of ['walk_commits', 'walk_continue', 'diff', 'scan_folders', 'fetch', 'pull']) shell.on(name, () => null);
    client.walkCommits(repo, { kind: 'all' }, noPage);
    client.walkContinue('w1', 3, noPage);
    client.diff(repo, { kind: 'index' }, noPage);
    client.scanFolders(['/f'], noPage);
    client.fetch(repo, null, false, noPage);
    expect(shell.callsOf('walk_commits')[0]).toMatchObject({ options: { pageSize: 200, order: 'lazy' }, maxPages: 4 });
    expect(shell.callsOf('walk_commits')[0]!.options).not.toHaveProperty('filter');
    expect(shell.callsOf('walk_continue')[0]).toMatchObject({ walkId: 'w1', nextIndex: 3, maxPages: 4 });
    expect(shell.callsOf('diff')[0]!.options).toEqual({
      renames: true,
      similarity: 50,
      context: 3,
      intraLine: true,
      ignoreWhitespace: false,
    });
    expect(shell.callsOf('scan_folders')[0]!.options).toEqual({ skip: [...client.defaultSkipFolders], maxDepth: 2 });
    expect(client.defaultSkipFolders).toHaveLength(17);
    expect(shell.callsOf('fetch')[0]!.batch).toBe(false);

    shell.on('highlight_file', () => ({ syntax: null, lines: [], complete: true }));
    shell.on('open_external', () => []);
    shell.on('branch_create', () => null);
    await client.highlightFile(repo, at, 'f');
    await client.openExternal(['x'], '/f');
    await client.branchCreate(repo, 'x', 'HEAD', true);
    expect(shell.callsOf('highlight_file')[0]!.ranges).toBeNull();
    expect(shell.callsOf('open_external')[0]!.line).toBeNull();
    expect(shell.callsOf('branch_create')[0]!.track).toBe(false);
  });

  it('hand out fresh default records', () => {
    const first = client.defaultDiffOptions();
    first.context = 99;
    expect(client.defaultDiffOptions().context).toBe(3);
  });
});
