// The project list as the back end last answered it, and what the screens read
// from it: the sorted, pinned and recent lists, the folder projects' folders,
// which projects hold a path and each project's member rows joined with the
// index.
import { computed, shallowRef } from 'vue';
import { samePath } from '../../helpers';
import type { Project } from '../../schemas';
import { useRepoIndexStore } from '../repoIndex';
import { compareProjects, memberRows, type MemberRow } from './members';

const recentCount = 5;

export function createProjectList() {
  const repoIndex = useRepoIndexStore();
  const projects = shallowRef<readonly Project[]>([]);

  const find = (id: number) => projects.value.find((project) => project.id === id);
  const sorted = computed(() => [...projects.value].sort(compareProjects));
  const pinned = computed(() => sorted.value.filter((project) => project.pinned));
  const recent = computed(() =>
    sorted.value
      .filter((project) => project.openedAt !== null && !project.pinned)
      .sort((a, b) => b.openedAt! - a.openedAt! || compareProjects(a, b))
      .slice(0, recentCount),
  );
  const folders = computed(() => sorted.value.flatMap((project) => (project.kind === 'folder' && project.folder ? [project.folder] : [])));

  // Rows are computed once per project and index change.
  const rowsCache = computed(() => {
    const { entries, read } = repoIndex;
    const cache = new Map<number, MemberRow[]>();
    for (const project of projects.value) cache.set(project.id, memberRows(project, entries, read));
    return cache;
  });
  const members = (project: Project): MemberRow[] =>
    rowsCache.value.get(project.id) ?? memberRows(project, repoIndex.entries, repoIndex.read);

  const folderProjectOf = (folder: string) =>
    projects.value.find((project) => project.kind === 'folder' && project.folder !== null && samePath(project.folder, folder));
  const holding = (path: string) => projects.value.filter((project) => project.members.some((m) => samePath(m.path, path)));
  const leaving = (project: Project, paths: readonly string[]) =>
    paths.filter((path) => holding(path).every((other) => other.id === project.id));

  function folderCounts(project: Project): { repositories: number; worktrees: number } {
    const rows = members(project).filter((row) => row.origin === 'folder');
    const worktrees = rows.filter((row) => row.entry?.kind === 'worktree').length;
    return { repositories: rows.length - worktrees, worktrees };
  }

  function storeProject(project: Project): void {
    const at = projects.value.findIndex((other) => other.id === project.id);
    projects.value = at < 0 ? [...projects.value, project] : projects.value.map((other, i) => (i === at ? project : other));
  }

  function dropProject(id: number): void {
    projects.value = projects.value.filter((project) => project.id !== id);
  }

  return {
    projects,
    find,
    sorted,
    pinned,
    recent,
    folders,
    members,
    folderProjectOf,
    holding,
    leaving,
    folderCounts,
    storeProject,
    dropProject,
  };
}

export type ProjectList = ReturnType<typeof createProjectList>;
