// The frame's global shortcuts. Actions whose screens are not built yet
// (terminal, editor, compare, worktrees, sync) are bound by those screens.
import { computed } from 'vue';
import { useExternalOpen } from '../../composables/external/useExternalOpen';
import { unlessDialog } from '../../stores/shortcutRegistry';
import { useShortcut } from '../../composables/shortcuts';
import { usePickerStore } from '../../stores/picker';
import { useProjectsStore } from '../../stores/projects';
import { useRepoStore } from '../../stores/repo';
import { useShellStore } from '../../stores/shell';
import { useTabsStore } from '../../stores/tabs';

export function useFrameShortcuts(): void {
  const shell = useShellStore();
  const repo = useRepoStore();
  const projects = useProjectsStore();
  const tabs = useTabsStore();
  const ready = computed(() => repo.state.kind === 'ready');
  const sidebarShown = computed(() => repo.state.kind !== 'empty' || projects.active !== null);

  // A global action: it opens over a modal dialog or sheet too, and Escape gives the focus back there.
  useShortcut('palette', () => shell.togglePalette());
  // Find keys must never reach the webview's own find; screens with a find bar stack theirs over these.
  for (const id of ['find', 'find-next', 'find-previous']) useShortcut(id, () => undefined);
  useShortcut('graph-focus', () => shell.setLayoutMode('graph'));
  useShortcut('review-focus', () => shell.setLayoutMode('review'));
  useShortcut('settings', () => shell.setLayoutMode('settings'));
  useShortcut('changes-focus', () => {
    if (ready.value || projects.multi) shell.setLayoutMode('changes');
  });
  useShortcut('overview-focus', () => {
    if (projects.multi) shell.setLayoutMode('overview');
  });
  // What lies under a dialog stays as it is while the dialog asks.
  useShortcut(
    'toggle-sidebar',
    unlessDialog(() => {
      if (sidebarShown.value) shell.toggleSidebarPanel();
    }),
  );
  useShortcut(
    'next-tab',
    unlessDialog(() => tabs.step(1)),
  );
  useShortcut(
    'previous-tab',
    unlessDialog(() => tabs.step(-1)),
  );
  useShortcut(
    'close-tab',
    unlessDialog(() => void tabs.closeActive()),
  );
  const external = useExternalOpen();
  const picker = usePickerStore();
  useShortcut('open-terminal', () => void external.openTerminal(), ready);
  useShortcut('open-editor', () => void external.openEditor(), ready);
  useShortcut('diff-from', () => picker.open({ kind: 'diff-from' }), ready);
  useShortcut('next-project-repo', () => void projects.openNeighbour(1));
  useShortcut('previous-project-repo', () => void projects.openNeighbour(-1));
}
