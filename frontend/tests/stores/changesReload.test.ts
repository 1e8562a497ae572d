import { describe, expect, it } from 'vitest';
import type { FileDiff, RepoChanged } from '../../src/schemas';
import {
  classifyRepoChange,
  comparePaths,
  expandReloadPaths,
  mergeReloadedFiles,
  mergeReloadRequests,
  ReloadScheduler,
  renamePartnerPaths,
  type ReloadRequest,
} from '../../src/stores/changes/reload';
import { fileDiff } from '../support/entries';

const payload = (kinds: RepoChanged['kinds'], paths: string[] = [], indexPaths: string[] | null = []): RepoChanged => ({
  repo: '/r',
  kinds,
  paths,
  indexPaths,
  conflictsChanged: false,
});
const many = (n: number, prefix: string) => Array.from({ length: n }, (_, i) => `${prefix}${i}`);
const file = (path: string, status: FileDiff['status'] = 'modified', oldPath: string | null = null) =>
  fileDiff(path, { status, oldPath, deletions: 0 });

describe('classifying a change', () => {
  it.each<[string, RepoChanged, ReloadRequest, ReloadRequest]>([
    ['status with no paths: unstaged in full, staged untouched', payload(['status']), { kind: 'full' }, { kind: 'none' }],
    ['index narrowed by nothing: both in full', payload(['index'], [], null), { kind: 'full' }, { kind: 'full' }],
    ['refs alone ask nothing', payload(['refs']), { kind: 'none' }, { kind: 'none' }],
    ['a nested .gitignore is an attribute file', payload(['status'], ['a', 'src/.gitignore', 'b']), { kind: 'full' }, { kind: 'none' }],
    ['a file named like one is not', payload(['status'], ['src/gitignore']), { kind: 'paths', paths: ['src/gitignore'] }, { kind: 'none' }],
    ['an undecodable name cannot be named back', payload(['status'], ['bad\uFFFD']), { kind: 'full' }, { kind: 'none' }],
    [
      '150 status and 60 index paths',
      payload(['status', 'index'], many(150, 's'), many(60, 'i')),
      { kind: 'full' },
      { kind: 'paths', paths: many(60, 'i') },
    ],
  ])('%s', (_, change, unstaged, staged) => {
    expect(classifyRepoChange(change, true)).toEqual(unstaged);
    expect(classifyRepoChange(change, false)).toEqual(staged);
  });

  it('merges path requests without duplicates, and past 200 paths into a full one', () => {
    expect(mergeReloadRequests({ kind: 'paths', paths: ['a', 'b'] }, { kind: 'paths', paths: ['b', 'c'] })).toEqual({
      kind: 'paths',
      paths: ['a', 'b', 'c'],
    });
    expect(mergeReloadRequests({ kind: 'paths', paths: many(150, 'x') }, { kind: 'paths', paths: many(150, 'y') })).toEqual({
      kind: 'full',
    });
    expect(mergeReloadRequests(null, { kind: 'none' })).toEqual({ kind: 'none' });
  });
});

describe('path order and reloaded paths', () => {
  it('sorts by code point, not by UTF-16 unit', () => {
    const paths = ['a\u{1F600}', 'a\uFF5E', 'a', 'B', 'a/b'];
    expect([...paths].sort(comparePaths)).toEqual(['B', 'a', 'a/b', 'a\uFF5E', 'a\u{1F600}']);
  });

  it('a request for a folder path reaches the files under it, the folders above it, and both names of a rename', () => {
    const listed = [file('a'), file('a/b/x.txt'), file('z', 'renamed', 'a/b/y'), file('other')];
    expect(expandReloadPaths(listed, ['a/b'])).toEqual(['a/b', 'a', 'a/b/x.txt', 'z', 'a/b/y']);
  });

  it('splices fresh files over the covered ones and keeps the order', () => {
    const listed = [file('a'), file('b/one'), file('b/two'), file('c')];
    const merged = mergeReloadedFiles(listed, ['b'], [file('b/three', 'added')]);
    expect(merged.map((entry) => entry.path)).toEqual(['a', 'b/three', 'c']);
  });

  it('names the files whose rename pairing may change with the diffed ones', () => {
    const listed = [file('gone', 'deleted'), file('kept'), file('new', 'renamed', 'old')];
    expect(renamePartnerPaths(listed, ['fresh'], [file('fresh', 'added')])).toEqual(['gone', 'new', 'old']);
    expect(renamePartnerPaths([file('gone', 'deleted')], ['kept'], [file('kept')])).toEqual([]);
  });
});

describe('the reload scheduler', () => {
  function recording(pathsAnswer = true) {
    const runs: string[] = [];
    let release: () => void = () => undefined;
    const scheduler = new ReloadScheduler({
      full: async () => {
        runs.push('full');
        await new Promise<void>((resolve) => (release = resolve));
      },
      paths: async (paths) => {
        runs.push(paths.join(','));
        return pathsAnswer;
      },
    });
    return { runs, scheduler, release: () => release() };
  }

  it('merges what arrives while a reload runs into one reload after it', async () => {
    const { runs, scheduler, release } = recording();
    scheduler.request({ kind: 'full' });
    scheduler.request({ kind: 'paths', paths: ['a'] });
    scheduler.request({ kind: 'paths', paths: ['b', 'a'] });
    release();
    await scheduler.settled();
    expect(runs).toEqual(['full', 'a,b']);
  });

  it('holds every request, full ones too, until resumed', async () => {
    const { runs, scheduler, release } = recording();
    scheduler.hold();
    scheduler.request({ kind: 'paths', paths: ['a'] });
    scheduler.request({ kind: 'full' });
    expect(runs).toEqual([]);
    scheduler.resume();
    release();
    await scheduler.settled();
    expect(runs).toEqual(['full']);
  });

  it('turns a refused by-path reload into a full one', async () => {
    const { runs, scheduler, release } = recording(false);
    scheduler.request({ kind: 'paths', paths: ['a'] });
    await Promise.resolve();
    await new Promise((resolve) => setTimeout(resolve, 0));
    release();
    await scheduler.settled();
    expect(runs).toEqual(['a', 'full']);
  });
});
