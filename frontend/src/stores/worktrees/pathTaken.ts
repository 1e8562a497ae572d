// Whether a new worktree's folder is taken already, as the add form warns.
import { pathExists } from '../../client';

/** Whether something is at `path`; null when the check failed, which says nothing about it. */
export async function pathTaken(path: string): Promise<boolean | null> {
  try {
    return await pathExists(path);
  } catch {
    return null;
  }
}
