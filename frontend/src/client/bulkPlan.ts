// Which repositories of a project a bulk operation acts on, and why it skips the others.

export type BulkKind = 'fetch' | 'pull' | 'push' | 'switch' | 'create';

export type SkipReason =
  | 'missing'
  | 'unread'
  | 'operation'
  | 'detached'
  | 'no-upstream'
  | 'local-upstream'
  | 'nothing-to-push'
  | 'other-name'
  | 'push-remote'
  | 'uncommitted'
  | 'same-branch';

export interface BulkUpstream {
  name: string;
  remote: string;
  branch: string;
  pushRemote: string;
}

/** One repository as the project overview shows it. */
export interface BulkRow {
  path: string;
  name: string;
  branch: string | null;
  detached: boolean;
  upstream: BulkUpstream | null;
  ahead: number | null;
  behind: number | null;
  missing: boolean;
  error?: unknown;
  operation: string | null;
  dirty: boolean | null;
  changed?: number;
}

export interface BulkEntry {
  path: string;
  name: string;
  branch: string | null;
  upstream: string | null;
  ahead: number | null;
  behind: number | null;
}

export interface SkippedEntry extends BulkEntry {
  reason: SkipReason;
  operation?: string;
  remote?: string;
}

export interface BulkPlan {
  kind: BulkKind;
  branch: string | null;
  acting: BulkEntry[];
  skipped: SkippedEntry[];
}

type Skip = { reason: SkipReason; operation?: string; remote?: string } | null;

function pushSkip(row: BulkRow): Skip {
  const upstream = row.upstream;
  if (row.detached) return { reason: 'detached' };
  if (!upstream) return { reason: 'no-upstream' };
  if (upstream.remote === '.') return { reason: 'local-upstream' };
  if (upstream.pushRemote !== upstream.remote) return { reason: 'push-remote', remote: upstream.pushRemote };
  if (upstream.branch !== row.branch) return { reason: 'other-name' };
  return (row.ahead ?? 0) === 0 ? { reason: 'nothing-to-push' } : null;
}

function skipOf(kind: BulkKind, row: BulkRow, target: string | null): Skip {
  if (row.missing) return { reason: 'missing' };
  if (row.error !== undefined && row.error !== null && row.error !== false) return { reason: 'unread' };
  if (kind === 'fetch') return null;
  if (row.operation !== null && row.operation !== 'none') return { reason: 'operation', operation: row.operation };
  switch (kind) {
    case 'pull':
      if (row.detached) return { reason: 'detached' };
      return row.upstream ? null : { reason: 'no-upstream' };
    case 'push':
      return pushSkip(row);
    case 'switch':
      if (row.dirty === true || (row.changed ?? 0) > 0) return { reason: 'uncommitted' };
      return target !== null && !row.detached && row.branch === target ? { reason: 'same-branch' } : null;
    case 'create':
      return null;
  }
}

export function planBulk(kind: BulkKind, rows: readonly BulkRow[], branch: string | null = null): BulkPlan {
  const plan: BulkPlan = { kind, branch, acting: [], skipped: [] };
  for (const row of rows) {
    const entry: BulkEntry = {
      path: row.path,
      name: row.name,
      branch: row.detached ? null : row.branch,
      upstream: row.upstream?.name ?? null,
      ahead: row.ahead,
      behind: row.behind,
    };
    const skip = skipOf(kind, row, branch);
    if (skip) plan.skipped.push({ ...entry, ...skip });
    else plan.acting.push(entry);
  }
  return plan;
}
