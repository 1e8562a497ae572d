export const tabs = {
  label: 'Tabs',
  close: 'Close tab',
  closeWith: '{keys} closes it',
  graph: 'Graph',
  review: 'Review',
  changes: 'Changes',
  overview: 'Overview',
  worktrees: 'Worktrees',
  settings: 'Settings',
  comparison: '{a} ↔ {b}',
};
