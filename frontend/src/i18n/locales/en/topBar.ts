export const topBar = {
  search: 'Search or run a command…',
  settings: 'Settings',
  graphFocus: 'Graph focus',
  reviewFocus: 'Review focus',
  changes: 'Changes',
  changesCount: 'Changes, {n} file changed | Changes, {n} files changed',
  noProject: 'No project open',
  overview: 'Project overview',
};
