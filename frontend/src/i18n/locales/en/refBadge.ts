export const refBadge = {
  head: 'HEAD',
  worktree: 'Checked out in {path}',
  withUpstream: '{kind}, with its upstream on {remote}',
  more: '{n} more: {names}',
  kind: {
    local: 'Local branch',
    current: 'Current branch',
    remote: 'Remote branch',
    tag: 'Tag',
    head: 'Detached HEAD',
    stash: 'Stash',
  },
};
