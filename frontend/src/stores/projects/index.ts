// The store `projects`: the project list, which project is active and which of
// its repositories shows. Every failing project command shows an error toast
// and answers null; nothing here rejects.
import { defineStore } from 'pinia';
import { computed, ref, shallowRef } from 'vue';
import {
  makeOperationId,
  projectCreate,
  projectCreateFolder,
  projectDelete,
  projectForPath,
  projectRecordOpen,
  projectRename,
  projectSetMembers,
  projectSetPinned,
  projects as listProjects,
  toAppError,
  type AppError,
} from '../../client';
import { armRowMotion } from '../../model/rowMotion';
import { baseName, isInsidePath, samePath } from '../../helpers';
import type { Project, RepoEntry } from '../../schemas';
import { toastFailure } from '../runOperation';
import { useOperationsStore } from '../operations';
import { useProjectDialogsStore } from '../projectDialogs';
import { useRepoIndexStore } from '../repoIndex';
import { useRepoStore } from '../repo';
import { useSettingsStore } from '../settings';
import { compareProjects, firstRepository, memberRows, mostRecentProject, type MemberRow } from './members';

export * from './members';

const nowSeconds = () => Math.floor(Date.now() / 1000);
const recentCount = 5;

interface PinOverride {
  pinned: boolean;
  storedAt: number | null;
}

export const useProjectsStore = defineStore('projects', () => {
  const settings = useSettingsStore();
  const operations = useOperationsStore();
  const repoStore = useRepoStore();
  const repoIndex = useRepoIndexStore();

  const projects = shallowRef<readonly Project[]>([]);
  const loaded = ref(false);
  const loadError = shallowRef<AppError | null>(null);
  const overrides = new Map<number, PinOverride>();
  let stamp = 0;
  let loadGeneration = 0;
  let pendingFolderProject: number | null = null;

  const find = (id: number) => projects.value.find((project) => project.id === id);
  const active = computed(() => (settings.values.activeProject === null ? null : (find(settings.values.activeProject) ?? null)));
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
  const activeMembers = computed<MemberRow[]>(() => (active.value ? members(active.value) : []));
  const multi = computed(() => activeMembers.value.length > 1);
  const shownPath = computed(() => repoStore.shownPath);
  const view = computed(() => {
    const mode = settings.values.layoutMode;
    return (mode === 'overview' || mode === 'changes') && multi.value ? mode : null;
  });

  const isShown = (path: string) => shownPath.value !== null && samePath(shownPath.value, path);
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

  async function forgetProject(id: number): Promise<void> {
    projects.value = projects.value.filter((project) => project.id !== id);
    if (settings.values.activeProject === id) await close();
  }

  /** `early`: the list already asked for while the settings loaded. */
  async function load(early?: Promise<Project[]>): Promise<void> {
    loadGeneration += 1;
    stamp += 1;
    const mine = loadGeneration;
    const myStamp = stamp;
    try {
      const answer = await (early ?? listProjects());
      if (mine !== loadGeneration) return;
      for (const [id, override] of overrides) {
        if (override.storedAt !== null && override.storedAt < myStamp) overrides.delete(id);
      }
      projects.value = answer.map((project) => {
        const override = overrides.get(project.id);
        return override ? { ...project, pinned: override.pinned } : project;
      });
      loadError.value = null;
    } catch (reason) {
      if (mine === loadGeneration) loadError.value = toAppError(reason);
    } finally {
      if (mine === loadGeneration) loaded.value = true;
    }
  }

  function recordOpening(id: number, path: string | null): void {
    const project = find(id);
    if (project) storeProject({ ...project, openedAt: nowSeconds(), ...(path !== null && { lastRepository: path }) });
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
    const project = find(id);
    if (!project) return;
    if (settings.values.activeProject !== id) void settings.update('activeProject', id);
    if (settings.values.layoutMode !== 'graph') void settings.update('layoutMode', 'graph');
    const repository = path ?? firstRepository(project, members(project));
    if (repository === null) {
      recordOpening(id, null);
      pendingFolderProject = project.kind === 'folder' ? id : null;
      if (repoStore.state.kind !== 'empty') await repoStore.close();
      return;
    }
    await show(repository);
  }

  /** Runs `call` under the looking-up operation named after `path`. */
  async function lookingUp<T>(path: string, call: (opId: string) => Promise<T>): Promise<T> {
    const opId = makeOperationId('project-for-path');
    operations.start(opId, 'lookingUp', undefined, { params: { name: baseName(path) } });
    try {
      return await call(opId);
    } finally {
      operations.finish(opId);
    }
  }

  async function openFolder(folder: string): Promise<Project | null> {
    try {
      const project = await lookingUp(folder, () => projectCreateFolder(folder));
      storeProject(project);
      repoIndex.startScan([project.folder ?? folder]);
      await open(project.id);
      return project;
    } catch (reason) {
      toastFailure(reason, folder);
      return null;
    }
  }

  async function openPath(path: string): Promise<void> {
    try {
      const found = await lookingUp(path, (opId) => projectForPath(path, opId));
      storeProject(found.project);
      await open(found.project.id, found.repository);
    } catch (reason) {
      if (toAppError(reason).code === 'repo.not_found') await openFolder(path);
      else toastFailure(reason, path);
    }
  }

  async function openRepository(path: string): Promise<void> {
    if (active.value?.members.some((member) => samePath(member.path, path))) return show(path);
    const holder = mostRecentProject(holding(path));
    if (holder) return open(holder.id, path);
    return openPath(path);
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

  async function restore(): Promise<void> {
    const project = active.value;
    if (!project) {
      if (settings.values.activeProject !== null) void settings.update('activeProject', null);
      const mode = settings.values.layoutMode;
      if (mode === 'overview' || mode === 'changes') void settings.update('layoutMode', 'graph');
      return;
    }
    const repository = firstRepository(project, members(project));
    if (repository === null) return;
    recordOpening(project.id, repository);
    await openInRepoStore(repository);
  }

  function noteFound(entry: RepoEntry, folder: string): void {
    const project = folderProjectOf(folder);
    if (!project) return;
    const existing = project.members.find((member) => samePath(member.path, entry.path));
    if (!existing || existing.origin === 'hand') {
      const others = project.members.filter((member) => !samePath(member.path, entry.path));
      const folderMembers = [...others.filter((m) => m.origin === 'folder'), { path: entry.path, origin: 'folder' as const }].sort(
        (a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0),
      );
      storeProject({ ...project, members: [...folderMembers, ...others.filter((m) => m.origin === 'hand')] });
    }
    if (pendingFolderProject === project.id && settings.values.activeProject === project.id) {
      pendingFolderProject = null;
      if (repoStore.state.kind === 'empty') void show(entry.path);
    }
  }

  /** Refreshes, all at once, the paths the index does not know yet. */
  async function describeUnknown(paths: readonly string[]): Promise<void> {
    await Promise.all(paths.filter((path) => !repoIndex.lookup(path)).map((path) => repoIndex.refresh(path, false)));
  }

  async function create(name: string, paths: string[]): Promise<Project | null> {
    try {
      const project = await projectCreate(name, paths);
      storeProject(project);
      await describeUnknown(paths);
      return project;
    } catch (reason) {
      toastFailure(reason);
      return null;
    }
  }

  async function createFolder(folder: string): Promise<Project | null> {
    try {
      const project = await lookingUp(folder, () => projectCreateFolder(folder));
      storeProject(project);
      repoIndex.startScan([folder]);
      return project;
    } catch (reason) {
      toastFailure(reason, folder);
      return null;
    }
  }

  async function rename(id: number, name: string): Promise<Project | null> {
    try {
      const project = await projectRename(id, name);
      if (project) storeProject(project);
      else await forgetProject(id);
      return project;
    } catch (reason) {
      toastFailure(reason);
      return null;
    }
  }

  async function setMembers(id: number, paths: string[]): Promise<{ project: Project; removed: string[] } | null> {
    try {
      const update = await projectSetMembers(id, paths);
      if (!update) {
        await forgetProject(id);
        return null;
      }
      storeProject(update.project);
      repoIndex.drop(update.removed);
      await describeUnknown(paths);
      if (settings.values.activeProject === id && shownPath.value !== null) {
        const stillHeld = update.project.members.some((m) => samePath(m.path, shownPath.value!));
        if (!stillHeld) {
          const next = firstRepository(update.project, members(update.project));
          if (next !== null) await show(next);
          else await repoStore.close();
        }
      }
      return update;
    } catch (reason) {
      toastFailure(reason);
      return null;
    }
  }

  const handPaths = (project: Project) => project.members.filter((m) => m.origin === 'hand').map((m) => m.path);

  async function removeMember(path: string): Promise<void> {
    const project = active.value;
    const member = project?.members.find((m) => samePath(m.path, path));
    if (!project || !member) return;
    if (member.origin === 'folder' && project.kind === 'folder' && project.folder) {
      repoIndex.startScan([project.folder]);
      return;
    }
    await setMembers(
      project.id,
      handPaths(project).filter((other) => !samePath(other, path)),
    );
  }

  /** Asks first when the member would leave the index with this removal. */
  async function askRemoveMember(path: string): Promise<void> {
    const project = active.value;
    const member = project?.members.find((m) => samePath(m.path, path));
    if (project && member?.origin === 'hand' && leaving(project, [path]).length > 0) useProjectDialogsStore().askRemove(path);
    else await removeMember(path);
  }

  async function join(path: string): Promise<void> {
    const project = active.value;
    if (!project || project.members.some((m) => samePath(m.path, path))) return;
    const update = await setMembers(project.id, [...handPaths(project), path]);
    if (update && project.kind === 'folder' && project.folder && isInsidePath(project.folder, path)) {
      repoIndex.startScan([project.folder]);
    }
  }

  async function setPinned(id: number, value: boolean): Promise<void> {
    const project = find(id);
    if (!project) return;
    const override: PinOverride = { pinned: value, storedAt: null };
    overrides.set(id, override);
    armRowMotion('projects');
    storeProject({ ...project, pinned: value });
    try {
      const exists = await projectSetPinned(id, value);
      if (exists) {
        stamp += 1;
        override.storedAt = stamp;
        return;
      }
      if (overrides.get(id) === override) overrides.delete(id);
      await forgetProject(id);
    } catch (reason) {
      if (overrides.get(id) === override) overrides.delete(id);
      armRowMotion('projects');
      const now = find(id);
      if (now) storeProject({ ...now, pinned: project.pinned });
      toastFailure(reason);
    }
  }

  async function remove(id: number): Promise<string[]> {
    const project = find(id);
    try {
      const gone = (await projectDelete(id)) ?? [];
      projects.value = projects.value.filter((other) => other.id !== id);
      repoIndex.drop(gone);
      if (project?.kind === 'folder' && project.folder) repoIndex.forgetFolder(project.folder);
      if (settings.values.activeProject === id) await close();
      return gone;
    } catch (reason) {
      toastFailure(reason);
      return [];
    }
  }

  /** Turns the settings of older versions into projects; never reports a failure. */
  async function migrateSettings(): Promise<void> {
    const legacy = settings.legacy;
    if (!legacy) return;
    for (const folder of legacy.scanRoots) {
      if (folderProjectOf(folder)) continue;
      await projectCreateFolder(folder).then(storeProject, () => undefined);
    }
    let activeId: number | null = null;
    if (legacy.layoutMode === 'project') {
      activeId = active.value?.id ?? null;
    } else if (legacy.layoutMode === 'folder' && legacy.folderView) {
      const known = folderProjectOf(legacy.folderView);
      const made =
        known ??
        (await projectCreateFolder(legacy.folderView).then(
          (p) => (storeProject(p), p),
          () => null,
        ));
      activeId = made?.id ?? null;
    } else if (legacy.lastRepository !== null) {
      const last = legacy.lastRepository;
      if (active.value?.members.some((m) => samePath(m.path, last))) {
        recordOpening(active.value.id, last);
        activeId = active.value.id;
      } else {
        const found = await projectForPath(last).catch(() => null);
        if (found) {
          storeProject(found.project);
          recordOpening(found.project.id, found.repository);
          activeId = found.project.id;
        }
      }
    }
    if (settings.values.activeProject !== activeId) await settings.update('activeProject', activeId);
    await settings.dropLegacy();
  }

  // The index's scans read the folder projects' folders and report what they find here.
  repoIndex.attachProjects({ folders: () => folders.value, found: noteFound, folderDone: () => void load() });

  return {
    projects,
    loaded,
    loadError,
    active,
    activeMembers,
    multi,
    view,
    shownPath,
    sorted,
    pinned,
    recent,
    folders,
    load,
    find,
    members,
    isShown,
    folderProjectOf,
    holding,
    leaving,
    folderCounts,
    show,
    open,
    openFolder,
    openPath,
    openRepository,
    openNeighbour,
    close,
    restore,
    noteFound,
    create,
    createFolder,
    rename,
    setMembers,
    removeMember,
    join,
    setPinned,
    remove,
    migrateSettings,
    askRemoveMember,
  };
});

export type ProjectsStore = ReturnType<typeof useProjectsStore>;
