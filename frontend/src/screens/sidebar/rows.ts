// The rows of the sidebar's lists, their order and the word filter.
import { baseName, samePath } from '../../helpers';
import type { Ref, Worktree } from '../../schemas';
import type { MemberRow } from '../../stores/projects';

export type BranchKind = 'local-branch' | 'remote-branch' | 'tag';

export interface BranchRow {
  ref: Ref;
  lane: number | null;
}

export interface SideRow {
  key: string;
  name: string;
  branch: string;
  worktree: boolean;
  nested: boolean;
  missing: boolean;
  lane: number | null;
}

/** Local and remote branches are numbered on their own in list order; the number picks the lane colour. */
export function branchRows(refs: readonly Ref[], kind: BranchKind, sort: 'name' | 'recent'): BranchRow[] {
  let lane = 0;
  const rows = refs.filter((entry) => entry.kind === kind).map((entry) => ({ ref: entry, lane: kind === 'tag' ? null : ++lane }));
  if (sort === 'name') return rows;
  // Newest commit first, references without a time last; sort is stable, so ties keep list order.
  return rows.sort((a, b) => (b.ref.committedAt ?? -Infinity) - (a.ref.committedAt ?? -Infinity) || 0);
}

/** The lane of a branch name among the local branches (as given, or under refs/heads/). */
export function laneOfBranch(refs: readonly Ref[], branch: string | null): number | null {
  if (branch === null) return null;
  const row = branchRows(refs, 'local-branch', 'name').find(
    (entry) => entry.ref.name === branch || entry.ref.fullName === branch || entry.ref.fullName === `refs/heads/${branch}`,
  );
  return row?.lane ?? null;
}

export function worktreeRows(worktrees: readonly Worktree[], refs: readonly Ref[]): SideRow[] {
  return worktrees.map((worktree) => ({
    key: worktree.path,
    name: baseName(worktree.path),
    branch: worktree.branch?.replace(/^refs\/heads\//, '') ?? '',
    worktree: !worktree.isMain,
    nested: false,
    missing: worktree.prunable,
    lane: laneOfBranch(refs, worktree.branch),
  }));
}

export interface ShownRepository {
  path: string | null;
  failed: boolean;
  branch: string;
  linked: boolean;
}

/** The active project's members, led by the shown repository when it is no member. */
export function repositoryRows(members: readonly MemberRow[], shown: ShownRepository, detachedText: string, filtering: boolean): SideRow[] {
  const rows = members.map((row): SideRow => {
    const summary = row.entry?.summary;
    const isShown = shown.path !== null && samePath(shown.path, row.path);
    return {
      key: row.path,
      name: row.name,
      branch: summary?.detached ? detachedText : (summary?.currentBranch ?? ''),
      worktree: row.entry?.kind === 'worktree',
      nested: row.nested && !filtering,
      missing: row.missing || (isShown && shown.failed),
      lane: null,
    };
  });
  if (shown.path === null || members.some((row) => samePath(row.path, shown.path!))) return rows;
  return [
    {
      key: shown.path,
      name: baseName(shown.path),
      branch: shown.branch,
      worktree: shown.linked,
      nested: false,
      missing: shown.failed,
      lane: null,
    },
    ...rows,
  ];
}
