// The palette's command table. Screens add their commands while they exist;
// the palette lists them in the table's order, whoever registered them.
import { onMounted, onUnmounted, shallowRef } from 'vue';
import { shortcutRegistry } from '../../stores/shortcutRegistry';

export interface PaletteCommand {
  id: string;
  /** The keyboard action whose keys show beside the command. */
  shortcutId?: string;
  enabled: () => boolean;
  run: () => void | Promise<unknown>;
}

/** Every command id in the order the palette lists them. */
export const paletteCommandOrder: readonly string[] = [
  'open-folder',
  'graph-focus',
  'review-focus',
  'changes-focus',
  'toggle-sidebar',
  'zoom-in',
  'zoom-out',
  'zoom-reset',
  'open-terminal',
  'open-editor',
  'open-file-editor',
  'pin-project',
  'unpin-project',
  'go-to-projects',
  'scan-folders',
  'add-folder',
  'diff-from',
  'review-worktree',
  'review-index',
  'review-selected-commit',
  'copy-review-notes',
  'toggle-layout',
  'toggle-wrap',
  'toggle-whitespace',
  'toggle-whole-file',
  'next-hunk',
  'previous-hunk',
  'next-symbol',
  'previous-symbol',
  'next-file',
  'previous-file',
  'mark-reviewed',
  'compare-with',
  'swap-comparison',
  'compare-open-review',
  'go-to-head',
  'next-tab',
  'previous-tab',
  'close-tab',
  'settings',
  'show-worktrees',
  'add-worktree',
  'prune-worktrees',
  'new-project',
  'edit-project',
  'show-project-overview',
  'fetch-project',
  'next-project-repo',
  'previous-project-repo',
  'stage-file',
  'unstage-file',
  'discard-file',
  'commit',
  'commit-push',
  'stage-all',
  'unstage-all',
  'discard-all',
  'checkout',
  'create-branch',
  'merge-into',
  'rebase-onto',
  'undo-last-commit',
  'redo-undone-commit',
  'push-now',
  'push',
  'pull-now',
  'pull',
  'fetch-all',
  'clean-up-branches',
  'remotes',
  'stashes',
  'stash-changes',
  'continue-operation',
  'abort-operation',
  'toggle-overview',
  'toggle-hide-generated',
  'toggle-hide-lockfiles',
  'toggle-hide-tests',
  'locale-en',
  'locale-es',
];

const rank = (id: string) => {
  const at = paletteCommandOrder.indexOf(id);
  return at < 0 ? paletteCommandOrder.length : at;
};

const registered = shallowRef<readonly PaletteCommand[]>([]);

/** The registered commands in table order. */
export function paletteCommands(): readonly PaletteCommand[] {
  return registered.value;
}

/**
 * Adds commands; answers their removal. A later registration of an id
 * replaces the earlier one until it is removed.
 */
export function registerPaletteCommands(commands: readonly PaletteCommand[]): () => void {
  const ids = new Set(commands.map((command) => command.id));
  const shadowed = registered.value.filter((command) => ids.has(command.id));
  const place = (list: readonly PaletteCommand[]) => [...list].sort((a, b) => rank(a.id) - rank(b.id));
  registered.value = place([...registered.value.filter((command) => !ids.has(command.id)), ...commands]);
  return () => {
    const mine = new Set(commands);
    const rest = registered.value.filter((command) => !mine.has(command));
    const back = shadowed.filter((command) => !rest.some((other) => other.id === command.id));
    registered.value = place([...rest, ...back]);
  };
}

/** Registers `commands` while the calling component is mounted. */
export function usePaletteCommands(commands: readonly PaletteCommand[]): void {
  let unregister: (() => void) | null = null;
  onMounted(() => (unregister = registerPaletteCommands(commands)));
  onUnmounted(() => unregister?.());
}

/** A command that runs the keyboard action of the same id, showing its keys. */
export function shortcutCommand(id: string, enabled: () => boolean): PaletteCommand {
  return { id, shortcutId: id, enabled, run: () => void shortcutRegistry().run(id) };
}
