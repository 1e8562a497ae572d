// The failure the worktrees screen shows, with the worktree it concerns. A
// failure on a worktree whose folder is gone offers to prune it.
import { ref, shallowRef } from 'vue';
import { AppError, toAppError } from '../../client';
import { samePath } from '../../helpers';

export function createWorktreeError() {
  const error = shallowRef<AppError | null>(null);
  const errorPath = ref<string | null>(null);

  function setError(reason: unknown, path: string | null): void {
    error.value = toAppError(reason);
    errorPath.value = path;
  }

  function clearError(): void {
    error.value = null;
    errorPath.value = null;
  }

  function reportMissing(path: string): void {
    setError(new AppError('worktree.missing_folder', `the worktree folder ${path} is missing`), path);
  }

  /** The failure is about a missing folder: said so, or on a worktree git can prune. */
  function isMissingFolder(prunable: readonly string[]): boolean {
    const failure = error.value;
    const path = errorPath.value;
    return (
      failure !== null && (failure.code === 'worktree.missing_folder' || (path !== null && prunable.some((entry) => samePath(entry, path))))
    );
  }

  return { error, errorPath, setError, clearError, reportMissing, isMissingFolder };
}

export type WorktreeError = ReturnType<typeof createWorktreeError>;
