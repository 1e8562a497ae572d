import * as v from 'valibot';
import { invokeCommand, makeOperationId } from '../bridge';
import { OpenedRepository, Ref } from '../schemas';
import { Flag, Nothing, Texts } from './args';

export const openRepository = (path: string, opId = makeOperationId('open')) =>
  invokeCommand('open_repository', { path, opId }, OpenedRepository);

export const closeRepository = (root: string) => invokeCommand('close_repository', { root }, Flag);

export const listRefs = (repo: string, opId = makeOperationId('refs')) => invokeCommand('list_refs', { repo, opId }, v.array(Ref));

export const watchRepository = (root: string) => invokeCommand('watch_repository', { root }, Nothing);

/** Answers the roots that could not be watched. */
export const watchFolder = (roots: string[]) => invokeCommand('watch_folder', { roots }, Texts);

export const unwatchFolder = () => invokeCommand('unwatch_folder', {}, Nothing);
