// Opening what the user names by its path: a repository opens in the active
// project when it holds it, else in the project that opened it last, else in
// the project the back end finds or makes for it; a folder that is no
// repository becomes a folder project.
import { AppError, projectForPath } from '../../client';
import { samePath } from '../../helpers';
import type { Project } from '../../schemas';
import { toastFailure } from '../runOperation';
import type { ActiveProject } from './active';
import type { ProjectEditing } from './editing';
import type { ProjectList } from './list';
import { lookingUp } from './lookingUp';
import { mostRecentProject } from './members';
import type { ProjectOpening } from './opening';

export function createOpenByPath(
  list: ProjectList,
  { active }: ActiveProject,
  { show, open }: ProjectOpening,
  { createFolder }: Pick<ProjectEditing, 'createFolder'>,
) {
  /** The folder project made as `createFolder` makes it, then opened. */
  async function openFolder(folder: string): Promise<Project | null> {
    const project = await createFolder(folder);
    if (project) await open(project.id);
    return project;
  }

  async function openPath(path: string): Promise<void> {
    const found = await lookingUp(path, (opId) => projectForPath(path, opId));
    if (found instanceof AppError) {
      if (found.code === 'repo.not_found') await openFolder(path);
      else toastFailure(found, path);
      return;
    }
    list.storeProject(found.project);
    await open(found.project.id, found.repository);
  }

  async function openRepository(path: string): Promise<void> {
    if (active.value?.members.some((member) => samePath(member.path, path))) return show(path);
    const holder = mostRecentProject(list.holding(path));
    if (holder) return open(holder.id, path);
    return openPath(path);
  }

  return { openFolder, openPath, openRepository };
}
