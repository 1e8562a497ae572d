import * as v from 'valibot';
import { describe, expect, it } from 'vitest';
import { Comparison, DiffPage, HighlightResult, RefList, RepoEntry, StreamMessage, SyncPage, Worktree } from '../../src/schemas';
import { fileDiff } from '../support/entries';

const worktree = {
  path: '/w',
  name: 'w',
  head: 'abc',
  branch: 'refs/heads/w',
  detached: false,
  isMain: false,
  locked: false,
  lockReason: null,
  prunable: false,
};

const summary = {
  currentBranch: 'main',
  detached: false,
  upstream: null,
  ahead: null,
  behind: null,
  operation: null,
  fetchedAt: null,
  lastCommitAt: 1.5,
  lastCommitSubject: 's',
  dirty: null,
};
const entry = {
  path: '/r',
  name: 'r',
  kind: 'main',
  parentPath: null,
  scanRoot: null,
  summary,
  pinned: false,
  lastOpenedAt: null,
  refreshedAt: null,
  missing: false,
};

const comparison = {
  a: { rev: 'main', hash: 'a' },
  b: { rev: 'topic', hash: 'b' },
  base: { hash: 'c', time: 1 },
  onlyInA: 0,
  onlyInB: 2,
  relation: 'fast-forward',
};

describe('result records', () => {
  it('take a worktree without bare as bare false', () => {
    expect(v.parse(Worktree, worktree).bare).toBe(false);
    expect(v.parse(Worktree, { ...worktree, bare: true }).bare).toBe(true);
  });

  it.each([
    ['a RepoEntry', RepoEntry, entry, true],
    ['a RepoEntry whose summary is null', RepoEntry, { ...entry, summary: null }, false],
    ['a RepoEntry without a nullable field', RepoEntry, { ...entry, scanRoot: undefined }, false],
    ['a Comparison', Comparison, comparison, true],
    ['a Comparison whose base is null', Comparison, { ...comparison, base: null }, false],
    ['a Comparison with a negative count', Comparison, { ...comparison, onlyInA: -1 }, false],
    [
      'an outcome page',
      SyncPage,
      { kind: 'outcome', outcome: { kind: 'conflicts', hash: null, conflicts: [{ path: 'f', kind: 'both-added' }] } },
      true,
    ],
    [
      "an outcome with git's warning",
      SyncPage,
      { kind: 'outcome', outcome: { kind: 'done', hash: 'a', conflicts: [], warning: 'warning: w' } },
      true,
    ],
    [
      'an outcome whose warning is null',
      SyncPage,
      { kind: 'outcome', outcome: { kind: 'done', hash: 'a', conflicts: [], warning: null } },
      false,
    ],
    ['a page of no known kind', SyncPage, { kind: 'noise', line: 'x' }, false],
    ['an error message without detail', StreamMessage, { kind: 'error', error: { code: 'internal', message: 'm' } }, true],
    ['an error message with a detail of null', StreamMessage, { kind: 'error', error: { code: 'c', message: 'm', detail: null } }, false],
  ])('%s passes: %s', (_what, schema, value, ok) => {
    expect(v.safeParse(schema as v.GenericSchema, value).success).toBe(ok);
  });
});

describe('diff pages', () => {
  const line = { kind: 'added', oldNumber: null, newNumber: 3, text: 'x', spans: [{ start: 0, end: 1 }], noNewline: false };
  const hunk = {
    oldStart: 1,
    oldLines: 2,
    newStart: 1,
    newLines: 3,
    header: '@@ -1,2 +1,3 @@\n',
    lines: [{ ...line, kind: 'context', oldNumber: 1, spans: [] }, line],
  };
  const file = fileDiff('a.txt', { additions: 1, deletions: 0 });
  const page = (hunks: unknown) => ({ additions: 1, deletions: 0, totalFiles: 1, files: [{ ...file, hunks }] });
  const withLine = (patch: Record<string, unknown>) => [{ ...hunk, lines: [hunk.lines[0], { ...line, ...patch }] }];

  it('keeps the hunks of a good page as they came', () => {
    const parsed = v.parse(DiffPage, page([hunk]));
    expect(parsed.files[0]!.hunks).toEqual([hunk]);
  });

  it.each([
    ['hunks that are no list', {}, 'hunks'],
    ['a hunk that is no record', [null], 'hunks.0'],
    ['a negative start', [{ ...hunk, newStart: -1 }], 'hunks.0.newStart'],
    ['a header of null', [{ ...hunk, header: null }], 'hunks.0.header'],
    ['lines that are no list', [{ ...hunk, lines: 'x' }], 'hunks.0.lines'],
    ['a line of no known kind', withLine({ kind: 'moved' }), 'hunks.0.lines.1.kind'],
    ['a line number of 1.5', withLine({ oldNumber: 1.5 }), 'hunks.0.lines.1.oldNumber'],
    ['a line without its new number', withLine({ newNumber: undefined }), 'hunks.0.lines.1.newNumber'],
    ['a line text that is a number', withLine({ text: 1 }), 'hunks.0.lines.1.text'],
    ['a span without its end', withLine({ spans: [{ start: 0 }] }), 'hunks.0.lines.1.spans.0'],
    ['a noNewline of "no"', withLine({ noNewline: 'no' }), 'hunks.0.lines.1.noNewline'],
  ])('refuse %s, naming where', (_what, hunks, where) => {
    const result = v.safeParse(DiffPage, page(hunks));
    expect(result.success).toBe(false);
    expect(result.issues?.[0]?.message).toBe(`Invalid file record at files.0.${where}`);
  });

  it('keeps the files of a good page as they came, with fields beyond the record', () => {
    const files = [file, { ...file, path: 'b.txt', status: 'renamed', oldPath: 'a.txt', similarity: 90, newId: 'abc', extra: 1 }];
    const parsed = v.parse(DiffPage, { additions: 2, deletions: 0, totalFiles: 2, files });
    expect(parsed.files).toEqual(files);
    expect(parsed.files[1]).toBe(files[1]);
  });

  it.each([
    ['files that are no list', {}, ''],
    ['a file that is no record', [file, 'x'], '.1'],
    ['a change of no known kind', [{ ...file, status: 'moved' }], '.0.status'],
    ['a path of null', [{ ...file, path: null }], '.0.path'],
    ['an old path that is a number', [{ ...file, oldPath: 1 }], '.0.oldPath'],
    ['a similarity of 0.5', [{ ...file, similarity: 0.5 }], '.0.similarity'],
    ['a negative count of added lines', [{ ...file, additions: -1 }], '.0.additions'],
    ['deletions left out', [{ ...file, deletions: undefined }], '.0.deletions'],
    ['an isGenerated of "no"', [file, { ...file, isGenerated: 'no' }], '.1.isGenerated'],
    ['an isLossy left out', [{ ...file, isLossy: undefined }], '.0.isLossy'],
    ['a new id that is a number', [{ ...file, newId: 7 }], '.0.newId'],
  ])('refuse %s among the files, naming where', (_what, files, where) => {
    const result = v.safeParse(DiffPage, { additions: 1, deletions: 0, totalFiles: 1, files });
    expect(result.success).toBe(false);
    expect(result.issues?.[0]?.message).toBe(`Invalid file record at files${where}`);
  });
});

describe('refs lists', () => {
  const tag = {
    name: 'v1',
    fullName: 'refs/tags/v1',
    kind: 'tag',
    target: 'abc',
    isCurrent: false,
    upstream: null,
    ahead: null,
    behind: null,
    worktree: null,
    message: 'release',
    committedAt: 1700000000,
  };
  const branch = { ...tag, name: 'main', fullName: 'refs/heads/main', kind: 'local-branch', upstream: 'origin/main', ahead: 1, behind: 0 };

  it('keeps a good list as it came', () => {
    expect(v.parse(RefList, [tag, branch])).toEqual([tag, branch]);
  });

  it.each([
    ['a list that is no list', {}, ''],
    ['a ref that is no record', [tag, null], '.1'],
    ['a name of null', [{ ...tag, name: null }], '.0.name'],
    ['no full name', [{ ...tag, fullName: undefined }], '.0.fullName'],
    ['a kind not known', [branch, { ...tag, kind: 'note' }], '.1.kind'],
    ['an isCurrent of "no"', [{ ...tag, isCurrent: 'no' }], '.0.isCurrent'],
    ['an ahead count of -1', [{ ...branch, ahead: -1 }], '.0.ahead'],
    ['a behind count left out', [{ ...branch, behind: undefined }], '.0.behind'],
    ['a message that is a number', [{ ...tag, message: 1 }], '.0.message'],
    ['a commit time of 1.5', [{ ...tag, committedAt: 1.5 }], '.0.committedAt'],
  ])('refuse %s, naming where', (_what, refs, where) => {
    const result = v.safeParse(RefList, refs);
    expect(result.success).toBe(false);
    expect(result.issues?.[0]?.message).toBe(`Invalid ref record at refs${where}`);
  });
});

describe('highlight answers', () => {
  const token = { start: 0, end: 6, class: 'keyword' };
  const answer = (lines: unknown) => ({ syntax: 'TypeScript', lines, complete: true });

  it('keeps good token lines as they came', () => {
    const lines = [[token, { ...token, start: 7, end: 8, class: 'plain' }], []];
    expect(v.parse(HighlightResult, answer(lines)).lines).toEqual(lines);
  });

  it.each([
    ['lines that are no list', {}, 'lines'],
    ['a line that is no list', [[token], null], 'lines.1'],
    ['a token that is no record', [[token, 'x']], 'lines.0.1'],
    ['a negative start', [[{ ...token, start: -1 }]], 'lines.0.0.start'],
    ['an end of 1.5', [[{ ...token, end: 1.5 }]], 'lines.0.0.end'],
    ['a class of no known kind', [[{ ...token, class: 'bold' }]], 'lines.0.0.class'],
  ])('refuse %s, naming where', (_what, lines, where) => {
    const result = v.safeParse(HighlightResult, answer(lines));
    expect(result.success).toBe(false);
    expect(result.issues?.[0]?.message).toBe(`Invalid token at ${where}`);
  });
});
