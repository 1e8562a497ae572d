import * as v from 'valibot';
import { checkedAnswer, invokeCommand } from '../bridge';
import { MembersUpdate, Project } from '../schemas';
import { Flag, Texts } from './args';

export const projects = () => invokeCommand('projects', {}, v.array(Project));

/** The answer of `projects` that the entry asked for before the checks were loaded. */
export const checkedProjects = (pending: Promise<unknown>) => checkedAnswer('projects', pending, v.array(Project));

export const projectCreate = (name: string, paths: string[]) => invokeCommand('project_create', { name, paths }, Project);

export const projectCreateFolder = (folder: string) => invokeCommand('project_create_folder', { folder }, Project);

/** Null when the project no longer exists (so for the other nullable answers here). */
export const projectRename = (id: number, name: string) => invokeCommand('project_rename', { id, name }, v.nullable(Project));

export const projectSetMembers = (id: number, paths: string[]) =>
  invokeCommand('project_set_members', { id, paths }, v.nullable(MembersUpdate));

export const projectSetPinned = (id: number, pinned: boolean) => invokeCommand('project_set_pinned', { id, pinned }, Flag);

export const projectRecordOpen = (id: number, repository: string | null) => invokeCommand('project_record_open', { id, repository }, Flag);

/** Answers the repositories that left the index with the project. */
export const projectDelete = (id: number) => invokeCommand('project_delete', { id }, v.nullable(Texts));
