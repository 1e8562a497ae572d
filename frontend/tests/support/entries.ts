// Index entries as list_repositories answers them, for store tests.
import type { FileDiff, RepoEntry } from '../../src/schemas';

type Summary = RepoEntry['summary'];

export function repoEntry(path: string, summary: Partial<Summary> = {}, rest: Partial<RepoEntry> = {}): RepoEntry {
  return {
    path,
    name: path.split('/').pop() ?? path,
    kind: 'main',
    parentPath: null,
    scanRoot: null,
    summary: {
      currentBranch: 'main',
      detached: false,
      upstream: null,
      ahead: null,
      behind: null,
      operation: null,
      fetchedAt: null,
      lastCommitAt: null,
      lastCommitSubject: null,
      dirty: null,
      ...summary,
    },
    pinned: false,
    lastOpenedAt: null,
    refreshedAt: null,
    missing: false,
    ...rest,
  };
}

/** A diff record of one file as the diff instalments carry it: a one-line modification by default. */
export function fileDiff(path: string, rest: Partial<FileDiff> = {}): FileDiff {
  return {
    status: 'modified',
    path,
    oldPath: null,
    similarity: null,
    additions: 1,
    deletions: 1,
    hunks: [],
    isBinary: false,
    isLarge: false,
    isGenerated: false,
    isTest: false,
    isLossy: false,
    oldId: null,
    newId: null,
    ...rest,
  };
}
