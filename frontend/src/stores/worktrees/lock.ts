// Locking and unlocking a worktree: the row shows the change at once and holds
// it until the list read after it is in.
import { shallowRef, type ShallowRef } from 'vue';
import { makeOperationId, worktreeLock, worktreeUnlock } from '../../client';
import { useRepoStore } from '../repo';
import type { WorktreeError } from './errors';
import type { WorktreePrompt } from './prompt';
import type { LockOverride } from './rows';

export function createLocking(
  prompt: ShallowRef<WorktreePrompt | null>,
  { setError, clearError }: WorktreeError,
  load: () => Promise<void>,
) {
  const repo = useRepoStore();
  const overrides = shallowRef<ReadonlyMap<string, LockOverride>>(new Map());

  async function setLock(path: string, next: LockOverride, call: (root: string) => Promise<unknown>): Promise<void> {
    const root = repo.root;
    if (root === null) return;
    overrides.value = new Map([...overrides.value, [path, next]]);
    clearError();
    try {
      await call(root);
    } catch (reason) {
      setError(reason, path);
    }
    try {
      await load();
    } finally {
      const rest = new Map(overrides.value);
      rest.delete(path);
      overrides.value = rest;
    }
  }

  function askLock(path: string): void {
    prompt.value = { kind: 'lock', path };
  }

  function lock(path: string, reason: string | null): Promise<void> {
    if (prompt.value?.kind === 'lock') prompt.value = null;
    return setLock(path, { locked: true, reason }, (root) => worktreeLock(root, path, reason, makeOperationId('worktree-lock')));
  }

  function unlock(path: string): Promise<void> {
    return setLock(path, { locked: false, reason: null }, (root) => worktreeUnlock(root, path, makeOperationId('worktree-unlock')));
  }

  return { overrides, askLock, lock, unlock };
}
