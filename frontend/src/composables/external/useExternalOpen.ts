// Opens folders and files in the user's terminal or editor through
// open_external, which starts the first template that runs, without a shell.
import { computed, toValue, type MaybeRefOrGetter } from 'vue';
import { firstChangedLine, firstConflictLine } from '../../model/diff/rows';
import type { FileDiff } from '../../schemas';
import { openExternally, readWorkingText } from '../../stores/external';
import { useRepoStore } from '../../stores/repo';
import { toastFailureAs } from '../../stores/runOperation';
import { joinRepoPath } from '../../helpers';
import { useShortcut } from '../shortcuts';
import { useSettingsStore } from '../../stores/settings';

export function useExternalOpen() {
  const settings = useSettingsStore();
  const repo = useRepoStore();

  async function run(kind: 'terminal' | 'editor', templates: readonly string[], path: string, line: number | null, shownPath: string) {
    if (path === '') return false;
    const error = await openExternally(templates, path, line);
    if (error === null) return true;
    if (error.code === 'external.not_found') {
      // The message names the path: the failure has nothing to add.
      toastFailureAs(null, { key: 'errors.notOnDisk', params: { path: shownPath } });
    } else {
      // The action toggles the output: the command lines that were tried.
      const key = kind === 'terminal' ? 'external.terminalFailed' : 'external.editorFailed';
      toastFailureAs(error, { key }, { actionKey: 'external.showCommand' });
    }
    return false;
  }

  return {
    openTerminal: (path: string = repo.root ?? '') => run('terminal', settings.terminalTemplates, path, null, path),
    openEditor: (path: string = repo.root ?? '') => run('editor', settings.editorTemplates, path, null, path),
    openFile: (root: string, relative: string, line: number | null) =>
      run(
        'editor',
        line === null ? settings.editorTemplates : settings.editorLineTemplates,
        relative === '' ? '' : joinRepoPath(root, relative),
        line,
        relative,
      ),
  };
}

export function useOpenInEditor(root: MaybeRefOrGetter<string | null>) {
  const external = useExternalOpen();
  const known = computed(() => toValue(root));

  const canOpen = (file: Pick<FileDiff, 'status'> | null) => known.value !== null && file !== null && file.status !== 'deleted';

  async function conflictLine(at: string, path: string): Promise<number | null> {
    const text = await readWorkingText(at, path);
    return text === null ? null : firstConflictLine(text);
  }

  async function lineOf(at: string, file: FileDiff): Promise<number | null> {
    if (file.status === 'unmerged' && file.hunks.length === 0) return conflictLine(at, file.path);
    return firstChangedLine(file.hunks);
  }

  return {
    canOpen,
    lineOf: (file: FileDiff) => (known.value === null ? Promise.resolve(null) : lineOf(known.value, file)),
    async openFile(file: FileDiff, line?: number | null) {
      const at = known.value;
      if (at === null || !canOpen(file)) return false;
      return external.openFile(at, file.path, line === undefined ? await lineOf(at, file) : line);
    },
    async openConflict(path: string) {
      const at = known.value;
      if (at === null) return false;
      return external.openFile(at, path, await conflictLine(at, path));
    },
    openTerminal: external.openTerminal,
  };
}

/**
 * Shift+Ctrl+E where a pane shows one file: the file in the editor at the line at the top of its rows, or,
 * with no rows shown (a guard, an image), at its first change or conflict marker.
 */
export function useOpenShownFileShortcut(
  root: MaybeRefOrGetter<string | null>,
  file: () => FileDiff | null,
  rows: () => { lineAtTop(): number | null } | null,
) {
  const editor = useOpenInEditor(root);
  useShortcut(
    'open-file-editor',
    () => {
      const shown = file();
      if (!shown || !editor.canOpen(shown)) return;
      const view = rows();
      void (view ? editor.openFile(shown, view.lineAtTop()) : editor.openFile(shown));
    },
    () => editor.canOpen(file()),
  );
}
