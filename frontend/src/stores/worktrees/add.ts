// The add dialog and adding a worktree: the new one joins the list and the
// active project at once; added from elsewhere than the worktrees screen, a
// toast offers to open it.
import { ref, shallowRef, type Ref } from 'vue';
import { worktreeAdd, type AppError } from '../../client';
import type { Arg } from '../../client/args';
import { samePath } from '../../helpers';
import { armRowMotion } from '../rowMotion';
import { useProjectsStore } from '../projects';
import { useRepoStore } from '../repo';
import { runOperation } from '../runOperation';
import { useShellStore } from '../shell';
import { useToastsStore } from '../toasts';
import type { WorktreeError } from './errors';

export type WorktreeAddRequest = Arg<'worktree_add', 'request'>;

export type AddPreset = { kind: 'existing'; branch: string } | { kind: 'new'; start: string; name: string; track: boolean };

export function createAdding(selectedPath: Ref<string | null>, { setError, clearError }: WorktreeError, load: () => Promise<void>) {
  const repo = useRepoStore();
  const shell = useShellStore();
  const toasts = useToastsStore();

  const addOpen = ref(false);
  const addPreset = shallowRef<AddPreset | null>(null);

  function openAdd(preset: AddPreset | null = null): void {
    clearError();
    addPreset.value = preset;
    addOpen.value = true;
  }

  function closeAdd(): void {
    addOpen.value = false;
    addPreset.value = null;
    clearError();
  }

  /** Opens a worktree in the window: in the active project, which it joins, else in its own. */
  async function openAsContext(path: string): Promise<void> {
    const projects = useProjectsStore();
    if (projects.active === null) {
      await projects.openRepository(path);
      return;
    }
    await projects.join(path);
    await projects.show(path);
  }

  async function add(request: WorktreeAddRequest): Promise<string | null> {
    const root = repo.root;
    if (root === null) return null;
    const failed = (error: AppError) => {
      setError(error, request.path);
      void load();
      void repo.refreshRefs();
      return null;
    };
    return runOperation({ prefix: 'worktree-add', label: 'addingWorktree', failed }, async (opId) => {
      const added = await worktreeAdd(root, request, opId);
      if (repo.root === root) {
        armRowMotion('worktrees');
        repo.patchWorktrees((list) => (list.some((entry) => samePath(entry.path, added.path)) ? list : [...list, added]));
        selectedPath.value = added.path;
      }
      void useProjectsStore().join(added.path);
      closeAdd();
      void load();
      void repo.refreshRefs();
      if (shell.layoutMode !== 'worktrees') {
        toasts.push({
          kind: 'success',
          key: 'worktrees.added',
          actionKey: 'worktrees.open',
          onAction: () => void openAsContext(added.path),
        });
      }
      return added.path;
    });
  }

  return { addOpen, addPreset, openAdd, closeAdd, openAsContext, add };
}
