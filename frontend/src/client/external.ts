import { invokeCommand } from '../bridge';
import { Texts } from './args';

/** Runs the first template that starts; answers the command lines it tried. */
export const openExternal = (templates: string[], path: string, line: number | null = null) =>
  invokeCommand('open_external', { templates, path, line }, Texts);
