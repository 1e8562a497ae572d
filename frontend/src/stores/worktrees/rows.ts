// The rows of the worktrees screen: the window's worktree list joined with the
// index summaries, the loaded commits and the ahead/behind counts.
import { baseName, samePath } from '../../helpers';
import type { CommitRow, Ref, RepoEntry, Worktree } from '../../schemas';

export interface WorktreeRowData {
  path: string;
  branch: string | null;
  head: string | null;
  detached: boolean;
  isMain: boolean;
  prunable: boolean;
  bare: boolean;
  name: string;
  locked: boolean;
  lockReason: string | null;
  dirty: boolean | null;
  lastCommitAt: number | null;
  lastSubject: string | null;
  ahead: number | null;
  behind: number | null;
}

export interface LockOverride {
  locked: boolean;
  reason: string | null;
}

export interface Counts {
  ahead: number;
  behind: number;
}

export interface RowSources {
  worktrees: readonly Worktree[];
  refs: readonly Ref[];
  summaryOf: (path: string) => RepoEntry | undefined;
  commits: readonly CommitRow[];
  counts: ReadonlyMap<string, Counts>;
  overrides: ReadonlyMap<string, LockOverride>;
}

/**
 * The main row counts its own branch against its upstream: with a linked
 * worktree open, the window's current branch is that worktree's, not main's.
 */
function mainCounts(main: Worktree, refs: readonly Ref[]): Counts | null {
  if (main.branch === null || main.detached) return null;
  const ref = refs.find((entry) => entry.kind === 'local-branch' && (entry.name === main.branch || entry.fullName === main.branch));
  return ref && ref.ahead !== null && ref.behind !== null ? { ahead: ref.ahead, behind: ref.behind } : null;
}

export function worktreeRows(sources: RowSources): WorktreeRowData[] {
  return sources.worktrees.map((worktree) => {
    const override = [...sources.overrides].find(([path]) => samePath(path, worktree.path))?.[1];
    const summary = sources.summaryOf(worktree.path)?.summary;
    const commit = worktree.head === null ? undefined : sources.commits.find((entry) => entry.hash === worktree.head);
    const counts = worktree.isMain
      ? mainCounts(worktree, sources.refs)
      : ([...sources.counts].find(([path]) => samePath(path, worktree.path))?.[1] ?? null);
    return {
      path: worktree.path,
      branch: worktree.branch,
      head: worktree.head,
      detached: worktree.detached,
      isMain: worktree.isMain,
      prunable: worktree.prunable,
      bare: worktree.bare,
      name: baseName(worktree.path),
      locked: override ? override.locked : worktree.locked,
      lockReason: override ? override.reason : worktree.lockReason,
      dirty: summary?.dirty ?? null,
      lastCommitAt: summary?.lastCommitAt ?? commit?.author.time ?? null,
      lastSubject: commit?.subject ?? null,
      ahead: counts?.ahead ?? null,
      behind: counts?.behind ?? null,
    };
  });
}

/** What a new count pass depends on. */
export function worktreesFingerprint(worktrees: readonly Worktree[]): string {
  return JSON.stringify(worktrees.map((w) => [w.path, w.branch, w.head, w.detached, w.locked, w.prunable]));
}
