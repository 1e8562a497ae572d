import * as v from 'valibot';
import { describe, expect, it } from 'vitest';
import { checkArguments } from '../../src/bridge';
import { AppError } from '../../src/bridge/errors';
import {
  CommitHash,
  CommitMessage,
  GitExecutablePath,
  LocalBranchRef,
  LockReason,
  ProjectName,
  RefName,
  RelPath,
  TagMessage,
} from '../../src/schemas';

function issueOf(schema: v.GenericSchema, value: unknown): string | null {
  const result = v.safeParse(schema, value);
  return result.success ? null : (result.issues[0]?.message ?? 'invalid');
}

describe('argument pieces', () => {
  it.each([
    ['RefName', RefName, 'feature/x', null],
    ['RefName', RefName, 'feature/x.', 'ends with a slash or a dot'],
    ['RefName', RefName, 'feature/', 'ends with a slash or a dot'],
    ['RefName', RefName, 'a..b', 'not a ref name'],
    ['RefName', RefName, 'a b', 'not a ref name'],
    ['RefName', RefName, 'a~1', 'not a ref name'],
    ['RefName', RefName, ' -x ', 'starts with a dash'],
    ['LocalBranchRef', LocalBranchRef, 'refs/heads/x/', null],
    ['LocalBranchRef', LocalBranchRef, null, null],
    ['LocalBranchRef', LocalBranchRef, 'heads/x', "not a local branch's ref"],
    ['LocalBranchRef', LocalBranchRef, 'refs/heads/a\tb', "not a local branch's ref"],
    ['RelPath', RelPath, 'C:foo', 'absolute'],
    ['RelPath', RelPath, '\\\\server\\x', 'absolute'],
    ['RelPath', RelPath, '/etc/passwd', 'absolute'],
    ['RelPath', RelPath, 'a/../b', 'has `..`'],
    ['RelPath', RelPath, 'a\\..\\b', 'has `..`'],
    ['RelPath', RelPath, 'a/..b', null],
    ['RelPath', RelPath, 'a/./b', null],
    ['CommitHash', CommitHash, '0'.repeat(40), 'not a full commit hash'],
    ['CommitHash', CommitHash, 'A'.repeat(40), 'not a full commit hash'],
    ['CommitHash', CommitHash, 'a'.repeat(41), 'not a full commit hash'],
    ['CommitHash', CommitHash, '0123456789abcdef'.repeat(4), null],
    ['CommitMessage', CommitMessage, ' \n\t\n', 'no subject'],
    ['CommitMessage', CommitMessage, '\nsubject on line two', null],
    ['TagMessage', TagMessage, '\n \n', 'blank'],
    ['TagMessage', TagMessage, null, null],
    ['LockReason', LockReason, '  -f', 'starts with a dash'],
    ['LockReason', LockReason, 'a-b', null],
    ['ProjectName', ProjectName, 'bad\u0085name', 'a control character'],
    ['GitExecutablePath', GitExecutablePath, '', null],
    ['GitExecutablePath', GitExecutablePath, ' --exec', 'starts with a dash'],
  ])('%s %j gives %s', (_piece, schema, value, issue) => {
    expect(issueOf(schema as v.GenericSchema, value)).toBe(issue);
  });

  it('trims project names before the length rule', () => {
    expect(v.parse(ProjectName, '  Work  ')).toBe('Work');
    expect(issueOf(ProjectName, '   ')).toMatch(/length/);
  });
});

function detailOf(name: string, args: unknown): string | undefined {
  try {
    checkArguments(name, args);
    return undefined;
  } catch (error) {
    expect(error).toBeInstanceOf(AppError);
    return (error as AppError).detail;
  }
}

const hash = 'a'.repeat(40);
const selection = (selected: 'context' | 'added') => ({
  path: 'f',
  status: 'modified',
  lossy: false,
  hunks: [
    {
      oldStart: 1,
      oldLines: 1,
      newStart: 1,
      newLines: 2,
      lines: [
        { kind: 'context', text: 'a', noNewline: false, selected: true },
        { kind: 'added', text: 'b', noNewline: false, selected: selected === 'added' },
      ],
    },
  ],
});
const branch = { name: 'old', tip: hash, worktree: null };
const pull = (rebase: boolean, ffOnly: boolean) => ({ remote: null, branch: null, rebase, ffOnly });
const walk = (names: string[]) => ({
  repo: '/r',
  scope: { kind: 'refs', names },
  options: { pageSize: 100, order: 'date-topo' },
  maxPages: 1,
  opId: 'o',
});

describe('command arguments', () => {
  it.each([
    [
      'pull with rebase and ffOnly',
      'pull',
      { repo: '/r', request: pull(true, true), batch: false, opId: 'o' },
      'request: a rebase and a fast-forward only',
    ],
    ['pull with rebase only', 'pull', { repo: '/r', request: pull(true, false), batch: false, opId: 'o' }, undefined],
    [
      'a selection of context lines only',
      'apply_selection',
      { repo: '/r', target: 'stage', selection: selection('context'), opId: 'o' },
      'selection: no selected line',
    ],
    [
      'a selection with an added line',
      'apply_selection',
      { repo: '/r', target: 'stage', selection: selection('added'), opId: 'o' },
      undefined,
    ],
    ['no branches to delete', 'delete_branches', { repo: '/r', branches: [], opId: 'o' }, /^branches: Invalid length/],
    [
      '1001 branches to delete',
      'delete_branches',
      { repo: '/r', branches: Array(1001).fill(branch), opId: 'o' },
      /^branches: Invalid length/,
    ],
    [
      'a branch with a short tip',
      'delete_branches',
      { repo: '/r', branches: [branch, { ...branch, tip: 'abc' }], opId: 'o' },
      'branches.1.tip: not a full commit hash',
    ],
    ['an empty git path', 'set_git_executable', { path: '', opId: 'o' }, undefined],
    ['a walk of "main"', 'walk_commits', walk(['main']), /^scope\.names\.0: /],
    ['a walk of HEAD and a ref', 'walk_commits', walk(['HEAD', 'refs/heads/main']), undefined],
    ['a diff target of no known kind', 'diff', { repo: '/r', target: { kind: 'tree' }, options: {}, opId: 'o' }, /^target\.kind: /],
    ['an open_external line of 0', 'open_external', { templates: [''], path: '/f', line: 0 }, /^line: /],
    [
      'a repo:changed payload with an unknown kind',
      'debug_emit_repo_changed',
      { payload: { repo: '/r', kinds: ['x'], paths: [] } },
      /^payload\.kinds\.0: /,
    ],
  ])('%s', (_what, name, args, expected) => {
    const detail = detailOf(name, args);
    if (expected instanceof RegExp) expect(detail).toMatch(expected);
    else expect(detail).toBe(expected);
  });

  it('fills declared defaults', () => {
    const diff = checkArguments('diff', {
      repo: '/r',
      target: { kind: 'working-tree', base: { revision: { rev: 'HEAD' } } },
      options: { renames: true, similarity: 50, context: 3, intraLine: true },
      opId: 'o',
    });
    expect(diff.options).toEqual({ renames: true, similarity: 50, context: 3, intraLine: true, ignoreWhitespace: false });
    const note = checkArguments('set_annotation', { repo: '/r', target: 't', annotation: { path: 'p', kind: 'reviewed' } });
    expect(note.annotation).toEqual({ path: 'p', hunk: '', kind: 'reviewed', value: '' });
  });
});
