export type ShortcutScope = 'global' | 'list' | 'review' | 'changes';

export interface ShortcutBinding {
  id: string;
  keys: string;
  scope: ShortcutScope;
}

/** Every action with a key, in table order, which is also the dispatcher's order. */
export const shortcutTable: readonly ShortcutBinding[] = [
  { id: 'palette', keys: 'mod+k', scope: 'global' },
  { id: 'find', keys: 'mod+f', scope: 'global' },
  { id: 'find-next', keys: 'f3', scope: 'global' },
  { id: 'find-previous', keys: 'shift+f3', scope: 'global' },
  { id: 'graph-focus', keys: 'mod+1', scope: 'global' },
  { id: 'review-focus', keys: 'mod+2', scope: 'global' },
  { id: 'changes-focus', keys: 'mod+3', scope: 'global' },
  { id: 'overview-focus', keys: 'mod+4', scope: 'global' },
  { id: 'toggle-sidebar', keys: 'mod+b', scope: 'global' },
  { id: 'diff-from', keys: 'mod+d', scope: 'global' },
  { id: 'compare-with', keys: 'shift+mod+c', scope: 'global' },
  { id: 'next-tab', keys: 'ctrl+tab', scope: 'global' },
  { id: 'previous-tab', keys: 'shift+ctrl+tab', scope: 'global' },
  { id: 'close-tab', keys: 'mod+w', scope: 'global' },
  { id: 'next-row', keys: 'j', scope: 'list' },
  { id: 'previous-row', keys: 'k', scope: 'list' },
  { id: 'go-to-head', keys: 'h', scope: 'list' },
  { id: 'next-hunk', keys: 'n', scope: 'review' },
  { id: 'previous-hunk', keys: 'p', scope: 'review' },
  { id: 'mark-reviewed', keys: 'r', scope: 'review' },
  { id: 'next-file', keys: 'j', scope: 'review' },
  { id: 'previous-file', keys: 'k', scope: 'review' },
  { id: 'next-symbol', keys: ']', scope: 'review' },
  { id: 'previous-symbol', keys: '[', scope: 'review' },
  { id: 'toggle-whole-file', keys: 'e', scope: 'review' },
  { id: 'open-terminal', keys: 'mod+t', scope: 'global' },
  { id: 'open-editor', keys: 'mod+e', scope: 'global' },
  { id: 'open-file-editor', keys: 'shift+mod+e', scope: 'global' },
  { id: 'add-worktree', keys: 'shift+mod+w', scope: 'global' },
  { id: 'settings', keys: 'mod+,', scope: 'global' },
  { id: 'stage-file', keys: 's', scope: 'changes' },
  { id: 'unstage-file', keys: 'u', scope: 'changes' },
  { id: 'discard-file', keys: 'backspace', scope: 'changes' },
  { id: 'commit', keys: 'mod+enter', scope: 'changes' },
  { id: 'commit-push', keys: 'shift+mod+enter', scope: 'changes' },
  { id: 'push', keys: 'shift+mod+p', scope: 'global' },
  { id: 'pull', keys: 'shift+mod+l', scope: 'global' },
  { id: 'fetch', keys: 'shift+mod+f', scope: 'global' },
  { id: 'mark-resolved', keys: 'r', scope: 'changes' },
  { id: 'next-project-repo', keys: 'alt+arrowdown', scope: 'global' },
  { id: 'previous-project-repo', keys: 'alt+arrowup', scope: 'global' },
  { id: 'zoom-in', keys: 'mod+=', scope: 'global' },
  { id: 'zoom-out', keys: 'mod+-', scope: 'global' },
  { id: 'zoom-reset', keys: 'mod+0', scope: 'global' },
];
