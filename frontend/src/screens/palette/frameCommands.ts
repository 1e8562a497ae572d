// The palette commands of the frame, the projects and the settings: the
// actions that exist without a screen of their own. Screens add theirs.
import { nextTick } from 'vue';
import { useExternalOpen } from '../../composables/external/useExternalOpen';
import { useFolderPicker } from '../../composables/frame/useFolderPicker';
import { shortcutRegistry } from '../../stores/shortcutRegistry';
import { useShortcut } from '../../composables/shortcuts';
import { shortHash } from '../../helpers';
import { setActiveLocale, type Locale } from '../../i18n';
import type { CommitRow, Ref } from '../../schemas';
import { usePickerStore } from '../../stores/picker';
import { useProjectDialogsStore } from '../../stores/projectDialogs';
import { useProjectsStore } from '../../stores/projects';
import { useRepoIndexStore } from '../../stores/repoIndex';
import { useRepoStore } from '../../stores/repo';
import { useSettingsStore, type ComparisonEndpoint } from '../../stores/settings';
import { useShellStore, type LayoutMode } from '../../stores/shell';
import { useTabsStore } from '../../stores/tabs';
import { shortcutCommand, usePaletteCommands, type PaletteCommand } from './commands';

/**
 * The fixed side of a comparison started by compare-with: the selected commit
 * while the graph shows, else the current branch; null with neither.
 */
export function compareWithOther(
  view: LayoutMode,
  selected: Pick<CommitRow, 'hash'> | null,
  current: Pick<Ref, 'name' | 'fullName'> | null,
): ComparisonEndpoint | null {
  if (view === 'graph' && selected) return { kind: 'revision', rev: selected.hash, label: shortHash(selected.hash) };
  if (current) return { kind: 'revision', rev: current.fullName, label: current.name };
  return null;
}

export function useFramePaletteCommands(): void {
  const shell = useShellStore();
  const repo = useRepoStore();
  const projects = useProjectsStore();
  const tabs = useTabsStore();
  const settings = useSettingsStore();
  const dialogs = useProjectDialogsStore();
  const repoIndex = useRepoIndexStore();
  const picker = usePickerStore();
  const folders = useFolderPicker();
  const external = useExternalOpen();
  const registry = shortcutRegistry();

  const always = () => true;
  const ready = () => repo.state.kind === 'ready';
  const switchLocale = async (locale: Locale) => {
    await settings.update('locale', locale);
    await setActiveLocale(locale);
  };

  /**
   * The picker for a comparison whose other side is the graph's commit or the
   * current branch. The graph store is a later chunk of the frame, in by the time a repository is ready.
   */
  async function compareWith(): Promise<void> {
    if (repo.state.kind !== 'ready') return;
    const { useGraphStore } = await import('../../stores/graph');
    const graph = useGraphStore();
    if (repo.state.kind !== 'ready') return;
    const other = compareWithOther(shell.layoutMode, graph.selectedCommit, repo.currentBranch ?? null);
    if (other) picker.open({ kind: 'compare', side: 'b', other, inTab: false });
  }
  useShortcut('compare-with', () => void compareWith());

  const commands: PaletteCommand[] = [
    { id: 'open-folder', enabled: always, run: () => folders.openFolder() },
    { id: 'graph-focus', shortcutId: 'graph-focus', enabled: always, run: () => shell.setLayoutMode('graph') },
    { id: 'review-focus', shortcutId: 'review-focus', enabled: always, run: () => shell.setLayoutMode('review') },
    {
      id: 'changes-focus',
      shortcutId: 'changes-focus',
      enabled: () => ready() || projects.multi,
      run: () => shell.setLayoutMode('changes'),
    },
    {
      id: 'toggle-sidebar',
      shortcutId: 'toggle-sidebar',
      enabled: () => repo.state.kind !== 'empty' || projects.active !== null,
      run: () => shell.toggleSidebarPanel(),
    },
    shortcutCommand('zoom-in', always),
    shortcutCommand('zoom-out', always),
    shortcutCommand('zoom-reset', always),
    { id: 'open-terminal', shortcutId: 'open-terminal', enabled: ready, run: () => external.openTerminal() },
    { id: 'open-editor', shortcutId: 'open-editor', enabled: ready, run: () => external.openEditor() },
    shortcutCommand('open-file-editor', () => registry.isActive('open-file-editor')),
    {
      id: 'pin-project',
      enabled: () => projects.active !== null && !projects.active.pinned,
      run: () => projects.setPinned(projects.active!.id, true),
    },
    { id: 'unpin-project', enabled: () => projects.active?.pinned === true, run: () => projects.setPinned(projects.active!.id, false) },
    { id: 'go-to-projects', enabled: () => projects.active !== null, run: () => projects.close() },
    { id: 'scan-folders', enabled: () => projects.folders.length > 0, run: () => repoIndex.startScan() },
    { id: 'add-folder', enabled: always, run: () => folders.addFolder() },
    { id: 'diff-from', shortcutId: 'diff-from', enabled: ready, run: () => picker.open({ kind: 'diff-from' }) },
    { id: 'compare-with', shortcutId: 'compare-with', enabled: ready, run: () => void compareWith() },
    { id: 'next-tab', shortcutId: 'next-tab', enabled: () => tabs.comparisons.length > 0, run: () => tabs.step(1) },
    { id: 'previous-tab', shortcutId: 'previous-tab', enabled: () => tabs.comparisons.length > 0, run: () => tabs.step(-1) },
    { id: 'close-tab', shortcutId: 'close-tab', enabled: () => shell.layoutMode === 'compare', run: () => tabs.closeActive() },
    { id: 'settings', shortcutId: 'settings', enabled: always, run: () => shell.setLayoutMode('settings') },
    { id: 'new-project', enabled: always, run: () => dialogs.create() },
    { id: 'edit-project', enabled: () => projects.active !== null, run: () => dialogs.edit(projects.active!.id) },
    {
      id: 'show-project-overview',
      shortcutId: 'overview-focus',
      enabled: () => projects.multi,
      run: () => shell.setLayoutMode('overview'),
    },
    {
      id: 'fetch-project',
      enabled: () => projects.multi,
      run: async () => {
        shell.setLayoutMode('overview');
        // The overview's stores come with its later chunk.
        const [{ useProjectOverviewStore }, { useProjectBulkStore }] = await Promise.all([
          import('../../stores/projectView/overview'),
          import('../../stores/projectView/bulk'),
          nextTick(),
        ]);
        useProjectOverviewStore().clearSelection();
        useProjectBulkStore().ask('fetch');
      },
    },
    { id: 'next-project-repo', shortcutId: 'next-project-repo', enabled: () => projects.multi, run: () => projects.openNeighbour(1) },
    {
      id: 'previous-project-repo',
      shortcutId: 'previous-project-repo',
      enabled: () => projects.multi,
      run: () => projects.openNeighbour(-1),
    },
    { id: 'locale-en', enabled: always, run: () => switchLocale('en') },
    { id: 'locale-es', enabled: always, run: () => switchLocale('es') },
  ];

  usePaletteCommands(commands);
}
