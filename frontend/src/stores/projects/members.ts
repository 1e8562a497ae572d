// Pure rules of the project list: ordering, and the rows a project's members
// show with the index's entries joined in.
import { baseName, pathKey, relativeTo, samePath } from '../../helpers';
import type { Project, RepoEntry } from '../../schemas';

export interface MemberRow {
  path: string;
  entry: RepoEntry | null;
  missing: boolean;
  name: string;
  origin: 'folder' | 'hand';
  nested: boolean;
}

const collator = new Intl.Collator(undefined, { sensitivity: 'base' });

/** Name by the locale at base sensitivity (case and accents ignored), then id. */
export function compareProjects(a: Project, b: Project): number {
  return collator.compare(a.name, b.name) || a.id - b.id;
}

/** Newest opening first, never opened last, then by name. */
export function mostRecentProject(projects: readonly Project[]): Project | undefined {
  return [...projects].sort((a, b) => (b.openedAt ?? -Infinity) - (a.openedAt ?? -Infinity) || compareProjects(a, b))[0];
}

/** A linked worktree whose main repository is in the list follows it, nested. */
export function nestWorktrees(rows: MemberRow[]): MemberRow[] {
  const keys = new Set(rows.map((row) => pathKey(row.path)));
  const isChild = (row: MemberRow) =>
    row.entry?.kind === 'worktree' &&
    row.entry.parentPath !== null &&
    keys.has(pathKey(row.entry.parentPath)) &&
    !samePath(row.entry.parentPath, row.path);
  const children = new Map<string, MemberRow[]>();
  for (const row of rows) {
    if (!isChild(row)) continue;
    const parent = pathKey(row.entry!.parentPath!);
    children.set(parent, [...(children.get(parent) ?? []), { ...row, nested: true }]);
  }
  return rows.flatMap((row) => (isChild(row) ? [] : [row, ...(children.get(pathKey(row.path)) ?? [])]));
}

/** The rows of a project's members; `read` says whether the index has been read. */
export function memberRows(project: Project, entries: readonly RepoEntry[], read: boolean): MemberRow[] {
  const byKey = new Map(entries.map((entry) => [pathKey(entry.path), entry]));
  const rows = project.members.map((member): MemberRow => {
    const entry = byKey.get(pathKey(member.path)) ?? null;
    const path = entry?.path ?? member.path;
    const folderMember = member.origin === 'folder' && project.kind === 'folder' && project.folder !== null;
    return {
      path,
      entry,
      missing: read && (entry === null || entry.missing),
      name: folderMember ? relativeTo(project.folder!, path) : (entry?.name ?? baseName(path)),
      origin: member.origin,
      nested: false,
    };
  });
  const counts = new Map<string, number>();
  for (const row of rows) counts.set(row.name.toLowerCase(), (counts.get(row.name.toLowerCase()) ?? 0) + 1);
  for (const row of rows) {
    if (row.origin === 'hand' && (counts.get(row.name.toLowerCase()) ?? 0) > 1) {
      const parent = baseName(row.path.replace(/[/\\]*[^/\\]+[/\\]*$/, ''));
      if (parent !== '') row.name = `${parent}/${row.name}`;
    }
  }
  return nestWorktrees(rows);
}

/** The repository a project opens with: its last one when readable, else its first readable row. */
export function firstRepository(project: Project, rows: readonly MemberRow[]): string | null {
  const readable = rows.filter((row) => !(row.entry?.missing ?? false));
  const last = project.lastRepository;
  const chosen = (last !== null ? readable.find((row) => samePath(row.path, last)) : undefined) ?? readable[0];
  return chosen?.path ?? null;
}
