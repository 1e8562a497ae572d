export const worktreeRow = {
  main: 'main worktree',
  locked: 'Locked',
  missing: 'Folder missing',
  removing: 'Removing',
  prune: 'Prune to remove this entry',
  compare: 'Compare with main',
  terminal: 'Open in terminal',
  editor: 'Open in editor',
  remove: 'Remove worktree',
  lock: 'Lock worktree',
};
