// Folders and files opened in the user's terminal, editor or file manager
// through open_external, which starts the first template that runs, without a
// shell; and the working-tree text an editor is opened at a conflict of.
import { openExternal, readBlob, toAppError, type AppError } from '../client';

/** Starts the first of `templates` that runs on `path`, at `line` where one is given; answers the failure, or null once one started. */
export async function openExternally(templates: readonly string[], path: string, line?: number | null): Promise<AppError | null> {
  try {
    await openExternal([...templates], path, line);
    return null;
  } catch (reason) {
    return toAppError(reason);
  }
}

/** The working-tree text of `path` in the repository at `root`; null when it cannot be read as text. */
export async function readWorkingText(root: string, path: string): Promise<string | null> {
  try {
    const blob = await readBlob(root, { kind: 'working-tree' }, path);
    return blob.text ?? null;
  } catch {
    return null;
  }
}
