import { invokeCommand } from '../bridge';
import { Flag, Nothing, Texts } from './args';

export const watchRepository = (root: string) => invokeCommand('watch_repository', { root }, Nothing);

/** Also stops the repository's watcher. */
export const closeRepository = (root: string) => invokeCommand('close_repository', { root }, Flag);

/** Answers the roots that could not be watched. */
export const watchFolder = (roots: string[]) => invokeCommand('watch_folder', { roots }, Texts);

export const unwatchFolder = () => invokeCommand('unwatch_folder', {}, Nothing);
