// Opening a project at one of its repositories, moving between its members and
// closing it. A folder project with nothing readable yet waits for its scan:
// the first repository found there opens.
import { projectRecordOpen } from '../../client';
import { samePath } from '../../helpers';
import { useRepoIndexStore } from '../repoIndex';
import { useRepoStore } from '../repo';
import { useSettingsStore } from '../settings';
import type { ActiveProject } from './active';
import type { ProjectList } from './list';
import { firstRepository, type MemberRow } from './members';

const nowSeconds = () => Math.floor(Date.now() / 1000);

export function createOpening(list: ProjectList, shown: ActiveProject) {
  const settings = useSettingsStore();
  const repoStore = useRepoStore();
  const repoIndex = useRepoIndexStore();
  const { active, activeMembers, shownPath, isShown } = shown;
  let pendingFolderProject: number | null = null;

  function recordOpening(id: number, path: string | null): void {
    const project = list.find(id);
    if (project) list.storeProject({ ...project, openedAt: nowSeconds(), ...(path !== null && { lastRepository: path }) });
    void projectRecordOpen(id, path).catch(() => undefined);
  }

  async function openInRepoStore(path: string): Promise<void> {
    await repoStore.open(path);
    await repoIndex.afterOpen(path);
  }

  async function show(path: string): Promise<void> {
    if (active.value) recordOpening(active.value.id, path);
    pendingFolderProject = null;
    if (settings.values.layoutMode === 'overview') void settings.update('layoutMode', 'graph');
    if (repoStore.state.kind === 'ready' && isShown(path)) return;
    await openInRepoStore(path);
  }

  async function open(id: number, path?: string): Promise<void> {
    const project = list.find(id);
    if (!project) return;
    if (settings.values.activeProject !== id) void settings.update('activeProject', id);
    if (settings.values.layoutMode !== 'graph') void settings.update('layoutMode', 'graph');
    const repository = path ?? firstRepository(project, list.members(project));
    if (repository === null) {
      recordOpening(id, null);
      pendingFolderProject = project.kind === 'folder' ? id : null;
      if (repoStore.state.kind !== 'empty') await repoStore.close();
      return;
    }
    await show(repository);
  }

  /** The folder scan of project `id` found `path`: it opens when the active project waits for it. */
  function foundInFolder(id: number, path: string): void {
    if (pendingFolderProject !== id || settings.values.activeProject !== id) return;
    pendingFolderProject = null;
    if (repoStore.state.kind === 'empty') void show(path);
  }

  async function openNeighbour(step: 1 | -1): Promise<boolean> {
    const rows = activeMembers.value.filter((row) => !row.missing && row.entry !== null);
    const at = shownPath.value === null ? -1 : rows.findIndex((row) => samePath(row.path, shownPath.value!));
    let target: MemberRow | undefined;
    if (at < 0) target = step > 0 ? rows[0] : rows.at(-1);
    else if (rows.length > 1) target = rows[(at + step + rows.length) % rows.length];
    if (!target) return false;
    await show(target.path);
    return true;
  }

  async function close(): Promise<void> {
    pendingFolderProject = null;
    if (settings.values.activeProject !== null) void settings.update('activeProject', null);
    const mode = settings.values.layoutMode;
    if (mode !== 'graph' && mode !== 'settings') void settings.update('layoutMode', 'graph');
    await repoStore.close();
  }

  /** A project the back end no longer has leaves the list, and the window when it was active. */
  async function forgetProject(id: number): Promise<void> {
    list.dropProject(id);
    if (settings.values.activeProject === id) await close();
  }

  async function restore(): Promise<void> {
    const project = active.value;
    if (!project) {
      if (settings.values.activeProject !== null) void settings.update('activeProject', null);
      const mode = settings.values.layoutMode;
      if (mode === 'overview' || mode === 'changes') void settings.update('layoutMode', 'graph');
      return;
    }
    const repository = firstRepository(project, list.members(project));
    if (repository === null) return;
    recordOpening(project.id, repository);
    await openInRepoStore(repository);
  }

  return { recordOpening, show, open, foundInFolder, openNeighbour, close, forgetProject, restore };
}

export type ProjectOpening = ReturnType<typeof createOpening>;
