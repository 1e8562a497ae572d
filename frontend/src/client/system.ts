import { invokeCommand, makeOperationId } from '../bridge';
import { AppInfo, GitInfo } from '../schemas';
import { Flag, Texts } from './args';

export const appInfo = () => invokeCommand('app_info', {}, AppInfo);

/** Whether the id was found running. */
export const cancelOperation = (opId: string) => invokeCommand('cancel_operation', { opId }, Flag);

export const detectGit = (opId = makeOperationId('detect-git')) => invokeCommand('detect_git', { opId }, GitInfo);

export const setGitExecutable = (path: string, opId = makeOperationId('git-executable')) =>
  invokeCommand('set_git_executable', { path, opId }, GitInfo);

export const pathExists = (path: string) => invokeCommand('path_exists', { path }, Flag);

/** Runs the first template that starts; answers the command lines it tried. */
export const openExternal = (templates: string[], path: string, line: number | null = null) =>
  invokeCommand('open_external', { templates, path, line }, Texts);
