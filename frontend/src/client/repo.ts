import { invokeCommand, makeOperationId } from '../bridge';
import { OpenedRepository, ProjectForPath, RefList, RepoEntry } from '../schemas';

export const openRepository = (path: string, opId = makeOperationId('open')) =>
  invokeCommand('open_repository', { path, opId }, OpenedRepository);

export const listRefs = (repo: string, opId = makeOperationId('refs')) => invokeCommand('list_refs', { repo, opId }, RefList);

export const refreshRepository = (path: string, dirty: boolean, opId = makeOperationId('refresh')) =>
  invokeCommand('refresh_repository', { path, dirty, opId }, RepoEntry);

export const projectForPath = (path: string, opId = makeOperationId('project-for-path')) =>
  invokeCommand('project_for_path', { path, opId }, ProjectForPath);
