// Removing a worktree, asked first, with or without its branch. A worktree
// with changes asks again to force; the branch is deleted from another
// worktree after the folder went, and is kept when git says it is not merged.
import { shallowRef, type ComputedRef, type Ref, type ShallowRef } from 'vue';
import { branchDelete, worktreeRemove, type AppError } from '../../client';
import { baseName, samePath } from '../../helpers';
import { armRowMotion } from '../rowMotion';
import { useProjectsStore } from '../projects';
import { useRepoIndexStore } from '../repoIndex';
import { useRepoStore } from '../repo';
import { runOperation, toastFailureAs } from '../runOperation';
import { useToastsStore } from '../toasts';
import type { WorktreeError } from './errors';
import type { WorktreePrompt } from './prompt';
import type { WorktreeRowData } from './rows';

const notFullyMerged = /not fully merged/i;

export interface RemovingContext {
  rows: ComputedRef<WorktreeRowData[]>;
  selectedPath: Ref<string | null>;
  prompt: ShallowRef<WorktreePrompt | null>;
  errors: WorktreeError;
  load: () => Promise<void>;
}

export function createRemoving({ rows, selectedPath, prompt, errors, load }: RemovingContext) {
  const repo = useRepoStore();
  const repoIndex = useRepoIndexStore();
  const toasts = useToastsStore();
  const { setError, clearError } = errors;

  const removing = shallowRef<readonly string[]>([]);

  function askRemove(path: string): void {
    if (removing.value.some((entry) => samePath(entry, path))) return;
    const row = rows.value.find((entry) => samePath(entry.path, path));
    const branch = row && row.head !== null && row.branch !== null && !row.detached ? row.branch : null;
    prompt.value = { kind: 'remove', path, force: false, ...(branch !== null && { branch, deleteBranch: true }) };
  }

  /** The worktree that deletes a removed worktree's branch: main first, else this window's, else any. */
  function branchHost(removed: string): string | null {
    const hosts = rows.value.filter((row) => !samePath(row.path, removed) && !row.prunable && !row.bare);
    const own = repo.root;
    return (hosts.find((row) => row.isMain) ?? hosts.find((row) => own !== null && samePath(row.path, own)) ?? hosts[0])?.path ?? null;
  }

  async function deleteBranchAfter(host: string | null, folder: string, name: string): Promise<void> {
    if (host === null) {
      toasts.push({ kind: 'info', key: 'worktrees.removedBranchNoHost', params: { folder, name } });
      return;
    }
    const root = repo.root;
    const failed = (failure: AppError) => {
      if (notFullyMerged.test(failure.message) || notFullyMerged.test(failure.detail ?? '')) {
        toasts.push({ kind: 'info', key: 'worktrees.removedBranchKept', params: { folder, name } });
      } else {
        toastFailureAs(failure, { key: 'worktrees.removedBranchFailed', params: { folder, name, message: failure.message } });
      }
    };
    await runOperation({ prefix: 'branch-delete', label: 'deletingBranch', failed }, async (opId) => {
      await branchDelete(host, name, false, opId);
      if (root !== null && repo.root === root) {
        repo.patchRefs({ kind: 'delete', fullName: `refs/heads/${name}` });
        void repo.refreshRefs();
      }
      toasts.push({ kind: 'success', key: 'worktrees.removedWithBranch', params: { folder, name } });
    });
  }

  /** A removed worktree that the active project holds by hand (adding one joins it so) leaves the
   *  project with its folder; members its folder's scan found are the scan's to drop. */
  function leaveActiveProject(path: string): void {
    const projects = useProjectsStore();
    const member = projects.active?.members.find((entry) => samePath(entry.path, path));
    if (member?.origin === 'hand') void projects.removeMember(path);
  }

  async function remove(path: string, force: boolean, branch: string | null): Promise<boolean> {
    const root = repo.root;
    if (root === null || removing.value.some((entry) => samePath(entry, path))) return false;
    prompt.value = null;
    clearError();
    const host = branch === null ? null : branchHost(path);
    const folder = baseName(path);
    const failed = (failure: AppError) => {
      if (failure.code === 'worktree.dirty' && !force) {
        const listed = rows.value.find((row) => samePath(row.path, path));
        const shownBranch = listed && !listed.detached ? listed.branch : null;
        prompt.value = {
          kind: 'remove',
          path,
          force: true,
          ...(shownBranch !== null && { branch: shownBranch, deleteBranch: branch !== null }),
        };
      } else {
        setError(failure, path);
      }
      return false;
    };
    const removed = await runOperation(
      {
        prefix: 'worktree-remove',
        label: 'removingWorktree',
        options: { params: { name: folder } },
        running: (on) => {
          removing.value = on ? [...removing.value, path] : removing.value.filter((entry) => !samePath(entry, path));
        },
        failed,
      },
      async (opId) => {
        await worktreeRemove(root, path, force, opId);
        return true;
      },
    );
    if (!removed) return false;
    if (selectedPath.value !== null && samePath(selectedPath.value, path)) selectedPath.value = null;
    if (repo.root === root) {
      armRowMotion('worktrees');
      repo.patchWorktrees((list) => list.filter((entry) => !samePath(entry.path, path)));
      void repo.refreshRefs();
    }
    void repoIndex.refresh(path, false);
    leaveActiveProject(path);
    if (branch !== null) await deleteBranchAfter(host, folder, branch);
    void load();
    return true;
  }

  return { removing, askRemove, remove };
}
