// Which screen the main area shows, for the main view and the status bar.
import { computed, type ComputedRef } from 'vue';
import { useProjectsStore } from '../../stores/projects';
import { useRepoStore } from '../../stores/repo';
import { useShellStore } from '../../stores/shell';

export type MainViewName = 'review' | 'compare' | 'worktrees' | 'settings' | 'changes' | 'overview' | 'graph';

export function useMainView(): ComputedRef<MainViewName> {
  const shell = useShellStore();
  const repo = useRepoStore();
  const projects = useProjectsStore();
  return computed(() => {
    const mode = shell.layoutMode;
    const ready = repo.state.kind === 'ready';
    if (mode === 'review' && ready) return 'review';
    if (mode === 'compare' && (ready || repo.state.kind === 'opening')) return 'compare';
    if (mode === 'worktrees' && ready) return 'worktrees';
    if (mode === 'settings') return 'settings';
    if (mode === 'changes' && ready && !projects.multi) return 'changes';
    if (projects.view !== null) return 'overview';
    return 'graph';
  });
}
