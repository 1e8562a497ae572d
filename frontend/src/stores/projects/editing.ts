// Making, renaming and deleting projects. A project the back end no longer has
// when renamed leaves the list; deleting one drops the repositories only it
// held from the index.
import { projectCreate, projectCreateFolder, projectDelete, projectRename, AppError } from '../../client';
import type { Project } from '../../schemas';
import { useRepoIndexStore } from '../repoIndex';
import { toastFailure } from '../runOperation';
import { useSettingsStore } from '../settings';
import type { ProjectList } from './list';
import { lookingUp } from './lookingUp';
import { describeUnknown } from './membership';
import type { ProjectOpening } from './opening';

export function createEditing(list: ProjectList, { close, forgetProject }: ProjectOpening) {
  const settings = useSettingsStore();
  const repoIndex = useRepoIndexStore();

  async function create(name: string, paths: string[]): Promise<Project | null> {
    try {
      const project = await projectCreate(name, paths);
      list.storeProject(project);
      await describeUnknown(paths);
      return project;
    } catch (reason) {
      toastFailure(reason);
      return null;
    }
  }

  /**
   * Finds or makes the folder project of `folder` and scans its folder as the
   * project stores it (links resolved): the folder the scan's finds and the
   * index's folder list name.
   */
  async function createFolder(folder: string): Promise<Project | null> {
    const project = await lookingUp(folder, () => projectCreateFolder(folder));
    if (project instanceof AppError) {
      toastFailure(project, folder);
      return null;
    }
    list.storeProject(project);
    repoIndex.startScan([project.folder ?? folder]);
    return project;
  }

  async function rename(id: number, name: string): Promise<Project | null> {
    try {
      const project = await projectRename(id, name);
      if (project) list.storeProject(project);
      else await forgetProject(id);
      return project;
    } catch (reason) {
      toastFailure(reason);
      return null;
    }
  }

  async function remove(id: number): Promise<string[]> {
    const project = list.find(id);
    try {
      const gone = (await projectDelete(id)) ?? [];
      list.dropProject(id);
      repoIndex.drop(gone);
      if (project?.kind === 'folder' && project.folder) repoIndex.forgetFolder(project.folder);
      if (settings.values.activeProject === id) await close();
      return gone;
    } catch (reason) {
      toastFailure(reason);
      return [];
    }
  }

  return { create, createFolder, rename, remove };
}

export type ProjectEditing = ReturnType<typeof createEditing>;
