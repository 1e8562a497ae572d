import * as v from 'valibot';
import { checkedAnswer, invokeCommand, makeOperationId, streamCommand, type StreamHandle } from '../bridge';
import { MembersUpdate, Project, ProjectForPath, RepoEntry, ScanEvent } from '../schemas';
import { Flag, Texts, type Arg } from './args';
import { defaultScanOptions } from './defaults';

export const listRepositories = () => invokeCommand('list_repositories', {}, v.array(RepoEntry));

export const refreshRepository = (path: string, dirty: boolean, opId = makeOperationId('refresh')) =>
  invokeCommand('refresh_repository', { path, dirty, opId }, RepoEntry);

export const projects = () => invokeCommand('projects', {}, v.array(Project));

/** The answers of `projects` and `list_repositories` that the entry asked for before the checks were loaded. */
export const checkedProjects = (pending: Promise<unknown>) => checkedAnswer('projects', pending, v.array(Project));
export const checkedRepositories = (pending: Promise<unknown>) => checkedAnswer('list_repositories', pending, v.array(RepoEntry));

export const projectCreate = (name: string, paths: string[]) => invokeCommand('project_create', { name, paths }, Project);

export const projectCreateFolder = (folder: string) => invokeCommand('project_create_folder', { folder }, Project);

export const projectForPath = (path: string, opId = makeOperationId('project-for-path')) =>
  invokeCommand('project_for_path', { path, opId }, ProjectForPath);

/** Null when the project no longer exists (so for the other nullable answers here). */
export const projectRename = (id: number, name: string) => invokeCommand('project_rename', { id, name }, v.nullable(Project));

export const projectSetMembers = (id: number, paths: string[]) =>
  invokeCommand('project_set_members', { id, paths }, v.nullable(MembersUpdate));

export const projectSetPinned = (id: number, pinned: boolean) => invokeCommand('project_set_pinned', { id, pinned }, Flag);

export const projectRecordOpen = (id: number, repository: string | null) => invokeCommand('project_record_open', { id, repository }, Flag);

/** Answers the repositories that left the index with the project. */
export const projectDelete = (id: number) => invokeCommand('project_delete', { id }, v.nullable(Texts));

export function scanFolders(
  folders: string[],
  onEvent: (event: ScanEvent, seq: number) => void,
  options: Arg<'scan_folders', 'options'> = defaultScanOptions(),
  opId?: string,
): StreamHandle {
  return streamCommand('scan_folders', { folders, options }, ScanEvent, onEvent, opId);
}
