import { invokeCommand, makeOperationId } from '../bridge';
import { GitInfo } from '../schemas';

export const detectGit = (opId = makeOperationId('detect-git')) => invokeCommand('detect_git', { opId }, GitInfo);

export const setGitExecutable = (path: string, opId = makeOperationId('git-executable')) =>
  invokeCommand('set_git_executable', { path, opId }, GitInfo);
