// Which repositories a project holds by hand: setting them, one joining and
// one leaving. A folder project's scan finds its own members, so removing one
// of those scans the folder again instead.
import { projectSetMembers } from '../../client';
import { isInsidePath, samePath } from '../../helpers';
import type { Project } from '../../schemas';
import { useProjectDialogsStore } from '../projectDialogs';
import { useRepoIndexStore } from '../repoIndex';
import { useRepoStore } from '../repo';
import { toastFailure } from '../runOperation';
import { useSettingsStore } from '../settings';
import type { ActiveProject } from './active';
import type { ProjectList } from './list';
import { firstRepository } from './members';
import type { ProjectOpening } from './opening';

/** Refreshes, all at once, the paths the index does not know yet. */
export async function describeUnknown(paths: readonly string[]): Promise<void> {
  const repoIndex = useRepoIndexStore();
  await Promise.all(paths.filter((path) => !repoIndex.lookup(path)).map((path) => repoIndex.refresh(path, false)));
}

const handPaths = (project: Project) => project.members.filter((m) => m.origin === 'hand').map((m) => m.path);

export function createMembership(list: ProjectList, { active, shownPath }: ActiveProject, { show, forgetProject }: ProjectOpening) {
  const settings = useSettingsStore();
  const repoStore = useRepoStore();
  const repoIndex = useRepoIndexStore();

  /** The shown repository left the active project `id`: its next one shows, or none. */
  async function leaveShown(id: number, project: Project): Promise<void> {
    if (settings.values.activeProject !== id || shownPath.value === null) return;
    if (project.members.some((m) => samePath(m.path, shownPath.value!))) return;
    const next = firstRepository(project, list.members(project));
    if (next !== null) await show(next);
    else await repoStore.close();
  }

  async function setMembers(id: number, paths: string[]): Promise<{ project: Project; removed: string[] } | null> {
    try {
      const update = await projectSetMembers(id, paths);
      if (!update) {
        await forgetProject(id);
        return null;
      }
      list.storeProject(update.project);
      repoIndex.drop(update.removed);
      await describeUnknown(paths);
      await leaveShown(id, update.project);
      return update;
    } catch (reason) {
      toastFailure(reason);
      return null;
    }
  }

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
    if (project && member?.origin === 'hand' && list.leaving(project, [path]).length > 0) useProjectDialogsStore().askRemove(path);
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

  return { setMembers, removeMember, askRemoveMember, join };
}
