// What the settings page needs beyond the settings themselves: the state of
// the git executable in use, the app information of About, and the table of
// shortcut rows.
import { defineStore } from 'pinia';
import { computed, ref, shallowRef } from 'vue';
import { appInfo as readAppInfo, detectGit, setGitExecutable, toAppError, type AppError } from '../client';
import type { AppInfo } from '../schemas';
import { useSettingsStore } from './settings';

export type GitState = 'idle' | 'probing' | 'detecting' | 'ready' | 'error';

export interface ShortcutRow {
  /** Its label is settings.shortcuts.rows.<id>. */
  id: string;
  /** Each group is captured on its own; its keys are those of its first action. */
  groups: readonly (readonly string[])[];
}

export const shortcutRows: readonly ShortcutRow[] = [
  { id: 'palette', groups: [['palette']] },
  { id: 'graphFocus', groups: [['graph-focus']] },
  { id: 'reviewFocus', groups: [['review-focus']] },
  { id: 'changesFocus', groups: [['changes-focus']] },
  { id: 'overviewFocus', groups: [['overview-focus']] },
  { id: 'toggleSidebar', groups: [['toggle-sidebar']] },
  { id: 'diffFrom', groups: [['diff-from']] },
  { id: 'compareWith', groups: [['compare-with']] },
  { id: 'nextPreviousTab', groups: [['next-tab'], ['previous-tab']] },
  { id: 'closeTab', groups: [['close-tab']] },
  {
    id: 'nextPreviousCommitOrFile',
    groups: [
      ['next-row', 'next-file'],
      ['previous-row', 'previous-file'],
    ],
  },
  { id: 'goToHead', groups: [['go-to-head']] },
  { id: 'nextPreviousHunk', groups: [['next-hunk'], ['previous-hunk']] },
  { id: 'markReviewed', groups: [['mark-reviewed']] },
  { id: 'wholeFile', groups: [['toggle-whole-file']] },
  { id: 'find', groups: [['find']] },
  { id: 'findNextPrevious', groups: [['find-next'], ['find-previous']] },
  { id: 'stageUnstageFile', groups: [['stage-file'], ['unstage-file']] },
  { id: 'discardFile', groups: [['discard-file']] },
  { id: 'commit', groups: [['commit']] },
  { id: 'commitPush', groups: [['commit-push']] },
  { id: 'push', groups: [['push']] },
  { id: 'pull', groups: [['pull']] },
  { id: 'fetch', groups: [['fetch']] },
  { id: 'markResolved', groups: [['mark-resolved']] },
  { id: 'openTerminal', groups: [['open-terminal']] },
  { id: 'openEditor', groups: [['open-editor']] },
  { id: 'openFileEditor', groups: [['open-file-editor']] },
  { id: 'addWorktree', groups: [['add-worktree']] },
  { id: 'nextPreviousProjectRepo', groups: [['next-project-repo'], ['previous-project-repo']] },
  { id: 'settings', groups: [['settings']] },
  { id: 'zoom', groups: [['zoom-in'], ['zoom-out'], ['zoom-reset']] },
];

/** The row that holds an action, if any. */
export const shortcutRowOf = (actionId: string): ShortcutRow | undefined =>
  shortcutRows.find((row) => row.groups.some((group) => group.includes(actionId)));

export const useSettingsScreenStore = defineStore('settingsScreen', () => {
  const settings = useSettingsStore();
  const gitState = ref<GitState>('idle');
  const gitVersion = ref<string | null>(null);
  const gitError = shallowRef<AppError | null>(null);
  const appInfo = shallowRef<AppInfo | null>(null);
  const appInfoState = ref<'pending' | 'loaded' | 'failed'>('pending');
  let requests = 0;

  const executable = computed(() => settings.values.gitExecutable ?? '');
  const busy = computed(() => gitState.value === 'probing' || gitState.value === 'detecting');

  /** Runs one git request; only the newest request's answer changes the state. */
  async function track(state: 'probing' | 'detecting', call: () => Promise<{ path: string; version: string }>) {
    const mine = ++requests;
    gitState.value = state;
    try {
      const info = await call();
      if (mine !== requests) return null;
      gitVersion.value = info.version;
      gitError.value = null;
      gitState.value = 'ready';
      return info;
    } catch (reason) {
      if (mine !== requests) return null;
      gitError.value = toAppError(reason);
      gitState.value = 'error';
      return null;
    }
  }

  /** Sends `path` to the back end ("" forgets the stored program) and shows the version it answers. */
  const probe = (path: string = executable.value) => track('probing', () => setGitExecutable(path));

  /**
   * Finds git, stores it, and hands it to the back end at once, so later git
   * commands use the program found rather than the one that failed.
   */
  async function detect(): Promise<void> {
    await track('detecting', async () => {
      const found = await detectGit();
      const stored = found.path === 'git' ? null : found.path;
      void settings.update('gitExecutable', stored);
      return setGitExecutable(stored ?? '');
    });
  }

  async function applyExecutable(text: string): Promise<void> {
    const trimmed = text.trim();
    void settings.update('gitExecutable', trimmed === '' ? null : trimmed);
    await probe(trimmed);
  }

  async function loadAppInfo(): Promise<void> {
    try {
      appInfo.value = await readAppInfo();
      appInfoState.value = 'loaded';
    } catch {
      appInfoState.value = 'failed';
    }
  }

  return { gitState, gitVersion, gitError, executable, busy, appInfo, appInfoState, probe, detect, applyExecutable, loadAppInfo };
});
