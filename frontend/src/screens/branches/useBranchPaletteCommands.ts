// The branch commands of the palette and the picker's branch-action purpose:
// checkout, create, merge and rebase ask the picker for the revision.
import { onMounted, onUnmounted } from 'vue';
import { revisionName } from '../../helpers';
import { useBranchesStore } from '../../stores/branches';
import { endpointOf, usePickerStore, type BranchAction, type PickerChoice } from '../../stores/picker';
import { useRepoStore } from '../../stores/repo';
import { usePaletteCommands, type PaletteCommand } from '../palette/commands';
import { useRefActions } from './useRefActions';

export function useBranchPaletteCommands(): void {
  const repo = useRepoStore();
  const branches = useBranchesStore();
  const picker = usePickerStore();
  const refActions = useRefActions();

  const ready = () => repo.state.kind === 'ready';
  const ask = (action: BranchAction) => () => picker.open({ kind: 'branch-action', action });

  /**
   * A chosen ref (by its full name, or a worktree's branch by its name) as git should read it, so that the
   * merge message names it as the user sees it; a commit as it came.
   */
  function asGitReadsIt(rev: string): string {
    const ref =
      repo.refs.find((entry) => entry.kind !== 'head' && entry.kind !== 'stash' && entry.fullName === rev) ??
      repo.refs.find((entry) => entry.kind === 'local-branch' && entry.name === rev);
    return ref ? revisionName(ref, repo.refs) : rev;
  }

  function act(choice: PickerChoice, action: BranchAction): void {
    const endpoint = endpointOf(choice, repo.worktrees);
    if (endpoint === null) return;
    const rev = endpoint.rev;
    const named = (kind: 'local-branch' | 'remote-branch') =>
      repo.refs.find((entry) => entry.kind === kind && (entry.name === rev || entry.fullName === rev));
    if (action === 'checkout') {
      // A remote branch without a local one of its name gets a tracking branch.
      const ref = named('local-branch') ?? named('remote-branch');
      if (ref) refActions.checkout(ref);
      else void branches.checkout({ kind: 'detached', rev });
    } else if (action === 'merge') void branches.merge(asGitReadsIt(rev), 'default');
    else if (action === 'rebase') void branches.rebase(asGitReadsIt(rev));
    else branches.ask({ kind: 'create', start: rev, startLabel: endpoint.label });
  }

  const commands: PaletteCommand[] = [
    { id: 'checkout', enabled: ready, run: ask('checkout') },
    { id: 'create-branch', enabled: ready, run: ask('create') },
    { id: 'merge-into', enabled: ready, run: ask('merge') },
    { id: 'rebase-onto', enabled: ready, run: ask('rebase') },
    { id: 'undo-last-commit', enabled: ready, run: () => branches.undoLastCommit() },
    { id: 'redo-undone-commit', enabled: () => ready() && branches.canRedo, run: () => branches.redoUndone() },
  ];
  usePaletteCommands(commands);

  let stopPicker: (() => void) | null = null;
  onMounted(
    () =>
      (stopPicker = picker.handle('branch-action', (choice, mode) => {
        if (mode.kind === 'branch-action') act(choice, mode.action);
      })),
  );
  onUnmounted(() => stopPicker?.());
}
