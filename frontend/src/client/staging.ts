import { invokeCommand, makeOperationId } from '../bridge';
import { Nothing, type Arg } from './args';

export const stagePaths = (repo: string, paths: string[], opId = makeOperationId('stage')) =>
  invokeCommand('stage_paths', { repo, paths, opId }, Nothing);

export const unstagePaths = (repo: string, paths: string[], opId = makeOperationId('unstage')) =>
  invokeCommand('unstage_paths', { repo, paths, opId }, Nothing);

export const discardPaths = (repo: string, tracked: string[], untracked: string[], opId = makeOperationId('discard')) =>
  invokeCommand('discard_paths', { repo, tracked, untracked, opId }, Nothing);

export const applySelection = (
  repo: string,
  target: Arg<'apply_selection', 'target'>,
  selection: Arg<'apply_selection', 'selection'>,
  opId = makeOperationId('apply-selection'),
) => invokeCommand('apply_selection', { repo, target, selection, opId }, Nothing);
