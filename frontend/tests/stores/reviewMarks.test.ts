import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it } from 'vitest';
import type { DiffHunk } from '../../src/model/diff/rows';
import type { FileDiff } from '../../src/schemas';
import { useRepoStore } from '../../src/stores/repo';
import { hunkKey, legacyHunkKey } from '../../src/stores/review/hunkKey';
import { fileReviewState } from '../../src/stores/review/marks';
import { useReviewStore } from '../../src/stores/review/store';
import { answerRepositoryOpen, installFakeShell, type FakeShell } from '../support/fakeShell';
import { closeRepositoryAfterEach } from '../support/repository';
import { fileDiff } from '../support/entries';

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

const hunkAt = (start: number, text: string, noNewline = false): DiffHunk => ({
  oldStart: start,
  oldLines: 1,
  newStart: start,
  newLines: 1,
  header: `@@ -${start} +${start} @@`,
  lines: [{ kind: 'added', oldNumber: null, newNumber: start, text, spans: [], noNewline }],
});

const fileOf = (path: string, hunks: DiffHunk[], ids: { oldId: string | null; newId: string | null }) =>
  fileDiff(path, { additions: hunks.length, deletions: 0, hunks, ...ids });

describe('hunk keys', () => {
  it('follow the lines, not their place, and tell a missing final newline apart', () => {
    expect(hunkKey(hunkAt(3, 'x'))).toBe(hunkKey(hunkAt(40, 'x')));
    expect(hunkKey(hunkAt(3, 'x'))).not.toBe(hunkKey(hunkAt(3, 'y')));
    expect(hunkKey(hunkAt(3, 'x'))).not.toBe(hunkKey(hunkAt(3, 'x', true)));
  });

  it('reads a file mark as reviewed, changed since review, or a bare mark that only a commit keeps', () => {
    const ids = { status: 'modified' as const, oldId: 'a', newId: 'b' };
    expect(fileReviewState(ids, new Map([['', 'a:b']]), { kind: 'worktree' })).toBe('reviewed');
    expect(fileReviewState(ids, new Map([['', 'a:c']]), { kind: 'worktree' })).toBe('changed');
    expect(fileReviewState(ids, new Map([['', '1']]), { kind: 'commit', hash: 'h' })).toBe('reviewed');
    expect(fileReviewState(ids, new Map([['', '1']]), { kind: 'worktree' })).toBe('none');
    expect(fileReviewState(ids, undefined, { kind: 'worktree' })).toBe('none');
  });
});

describe('review marks in the store', () => {
  let shell: FakeShell;

  beforeEach(() => {
    shell = installFakeShell();
    setActivePinia(createPinia());
    answerRepositoryOpen(shell);
    shell.on('count_commits', () => ({ count: 0, capped: false }));
    shell.on('diff', () => null);
    shell.on('list_annotations', () => [{ path: 'old.ts', hunk: '1,1:@@ -1 +1 @@', kind: 'reviewed', value: '1', updatedAt: 0 }]);
    shell.on('set_annotation', () => null);
    shell.on('delete_annotation', () => true);
  });
  closeRepositoryAfterEach();

  async function reviewOf(target: Parameters<ReturnType<typeof useReviewStore>['setTarget']>[0], files: FileDiff[]) {
    await useRepoStore().open('/r');
    const review = useReviewStore();
    review.setTarget(target);
    await flush();
    shell.channelOf('diff').send({ kind: 'page', seq: 0, data: { files, additions: 0, deletions: 0, totalFiles: files.length } });
    shell.channelOf('diff').send({ kind: 'done' });
    await flush();
    return review;
  }

  const writes = (cmd: string) => shell.callsOf(cmd).map((args) => args.annotation as { hunk: string; value: string });

  it('stores the file mark with its id pair when the last hunk is marked, and unmarking one hunk keeps the others', async () => {
    const hunks = [hunkAt(1, 'one'), hunkAt(10, 'two'), hunkAt(20, 'three')];
    const review = await reviewOf({ kind: 'range', from: 'main', to: 'topic', threeDot: false }, [
      fileOf('a.ts', hunks, { oldId: 'o', newId: 'n' }),
    ]);
    for (const hunk of hunks) review.toggleHunkReviewed('a.ts', hunk);
    expect(review.isReviewed('a.ts')).toBe(true);
    expect(writes('set_annotation').filter((write) => write.hunk === '')).toEqual([expect.objectContaining({ value: 'o:n' })]);

    review.toggleHunkReviewed('a.ts', hunks[1]!);
    expect(review.isReviewed('a.ts')).toBe(false);
    expect([...review.marks.get('a.ts')!.keys()].sort()).toEqual([hunkKey(hunks[0]!), hunkKey(hunks[2]!)].sort());
    expect(writes('delete_annotation').map((write) => write.hunk)).toEqual(expect.arrayContaining(['', hunkKey(hunks[1]!)]));
  });

  it('cannot mark a working-tree file without a new id as a whole, yet counts it once every hunk is marked', async () => {
    const hunks = [hunkAt(1, 'x'), hunkAt(9, 'y')];
    const review = await reviewOf({ kind: 'worktree' }, [fileOf('w.ts', hunks, { oldId: 'o', newId: null })]);
    review.toggleReviewed('w.ts');
    expect(review.marks.has('w.ts')).toBe(false);
    for (const hunk of hunks) review.toggleHunkReviewed('w.ts', hunk);
    expect(review.isReviewed('w.ts')).toBe(true);
    expect(writes('set_annotation').every((write) => write.hunk !== '')).toBe(true);
  });

  it('counts an old position-keyed hunk mark in a commit review and deletes it on unmarking', async () => {
    const hunk: DiffHunk = { ...hunkAt(1, 'z'), header: '@@ -1 +1 @@' };
    const review = await reviewOf({ kind: 'commit', hash: 'abc' }, [fileOf('old.ts', [hunk], { oldId: 'o', newId: 'n' })]);
    expect(legacyHunkKey(hunk)).toBe('1,1:@@ -1 +1 @@');
    expect(review.isHunkReviewed('old.ts', hunk)).toBe(true);
    review.toggleHunkReviewed('old.ts', hunk);
    expect(review.isHunkReviewed('old.ts', hunk)).toBe(false);
    expect(writes('delete_annotation').map((write) => write.hunk)).toContain('1,1:@@ -1 +1 @@');
  });

  it('restores the marks when the write fails, and trims notes', async () => {
    const review = await reviewOf({ kind: 'worktree' }, [fileOf('f.ts', [hunkAt(1, 'q')], { oldId: 'o', newId: 'n' })]);
    shell.on('set_annotation', () => {
      throw { code: 'index.database', message: 'locked' };
    });
    review.toggleReviewed('f.ts');
    expect(review.isReviewed('f.ts')).toBe(true);
    await flush();
    expect(review.isReviewed('f.ts')).toBe(false);

    shell.on('set_annotation', () => null);
    review.setNote('f.ts', '  **bold**  ');
    expect(review.notes.get('f.ts')).toBe('**bold**');
    review.setNote('f.ts', '   ');
    expect(review.notes.has('f.ts')).toBe(false);
    expect(shell.callsOf('delete_annotation').at(-1)!.annotation).toMatchObject({ kind: 'note', hunk: '' });
  });
});
